// The variable console drawn over the presented picture at the window's own resolution.
// It draws into the GL back buffer only: the Screen, the colour table and the captures
// never see it.
#pragma once

struct ConsoleOverlayLayout {
  int fontSize;    // pixel size of the monospace font
  int bandRows;    // rows that fit the band
  int rows;        // console lines shown, the input line last
  int firstLine;   // index of the first console line shown; the rows above the input line
                   // show firstLine onwards, scroll lines back from the latest
  int marginX;     // left edge of the text
  int marginY;     // top edge of the first line
  int panelHeight; // height of the shaded panel behind the text
};

// Font size for a window: 80 columns fit across, and the text stays legible when small.
int consoleOverlayFontSize(int windowWidth, int windowHeight);
// Where the lines go for a font cell of cellWidth × lineHeight, scrolled back by `scroll`
// lines (clamped to what there is).
ConsoleOverlayLayout consoleOverlayLayout(int windowWidth, int windowHeight, int fontSize,
                                          int cellWidth, int lineHeight, int lineIndex,
                                          int scroll = 0);

// Loads the font and builds the glyph texture; needs a current GL context. False (and
// the console is not drawn) when the font cannot be loaded.
bool consoleOverlayInit(int windowWidth, int windowHeight);
// Draws the console if it is visible and the status line below it (or alone at the top
// after F2); call after the picture, before the swap.
void consoleOverlayDraw(int windowWidth, int windowHeight);
