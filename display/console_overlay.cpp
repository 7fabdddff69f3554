/*
 * Draws a text console and a status line over the picture with fixed-function OpenGL.
 * Initialisation renders the printable ASCII characters once into a single texture atlas and keeps
 * it with its cell sizes in g_overlay, which the drawing code reads. Each frame the layout is
 * worked out from the window size and the console's state, then panels, cursor and text go out as
 * quads, one textured quad per visible character. Until initialisation has succeeded with a
 * current GL context, drawing does nothing.
 */
#include "display/console_overlay.h"

#include <GL/gl.h>

#include "display/display.h"
#include "foundation/log.h"
#include "vars/console.h"

#if DEMO_HAVE_TTF
#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>
#endif

namespace {
constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
// Printable ASCII in a 16 × 6 grid of cells.
constexpr int kFirstGlyph = 32;
// Codes 32 to 126, which leaves the last of the 96 atlas cells empty.
constexpr int kGlyphCount = 95;
constexpr int kAtlasColumns = 16;
constexpr int kAtlasRows = 6;

// Sizes are in pixels, and each atlas cell is cellWidth × lineHeight. While ready is false the
// other fields are not used for drawing.
struct Overlay {
  bool ready;
  GLuint texture;
  int fontSize;
  int cellWidth;
  int lineHeight;
  int atlasWidth;
  int atlasHeight;
};
Overlay g_overlay = {};

// Emits four corners only, so the caller must be between glBegin(GL_QUADS) and glEnd, with colour
// and texturing already set.
void quad(float x0, float y0, float x1, float y1) {
  glVertex2f(x0, y0);
  glVertex2f(x1, y0);
  glVertex2f(x1, y1);
  glVertex2f(x0, y1);
}

// Characters outside the atlas are drawn as '?'. The index splits into column and row: 'A' is 65 -
// 32 = 33, so column 1 of row 2. The quad has exactly the cell's pixel size, so one texel lands on
// one pixel. The atlas must be bound and a GL_QUADS block open.
void glyph(unsigned char c, float x, float y) {
  int index = c >= kFirstGlyph && c < kFirstGlyph + kGlyphCount ? c - kFirstGlyph : '?' - kFirstGlyph;
  const Overlay& o = g_overlay;
  float u0 = (float)(index % kAtlasColumns * o.cellWidth) / (float)o.atlasWidth;
  float v0 = (float)(index / kAtlasColumns * o.lineHeight) / (float)o.atlasHeight;
  float u1 = u0 + (float)o.cellWidth / (float)o.atlasWidth;
  float v1 = v0 + (float)o.lineHeight / (float)o.atlasHeight;
  float x1 = x + (float)o.cellWidth, y1 = y + (float)o.lineHeight;
  glTexCoord2f(u0, v0);
  glVertex2f(x, y);
  glTexCoord2f(u1, v0);
  glVertex2f(x1, y);
  glTexCoord2f(u1, v1);
  glVertex2f(x1, y1);
  glTexCoord2f(u0, v1);
  glVertex2f(x, y1);
}
}  // namespace

int consoleOverlayFontSize(int windowWidth, int windowHeight) {
  // DejaVu Sans Mono advances 0.6 of its size: 84 cells (80 and the margins) across.
  int byWidth = (int)((float)windowWidth / (84.0f * 0.61f));
  // The smaller of the two limits wins: a 960 × 720 window allows 18 by width and 20 by height, so
  // it gets 18. The result is then held between 10 and 64.
  int byHeight = windowHeight / 36;
  int size = byWidth < byHeight ? byWidth : byHeight;
  return size < 10 ? 10 : size > 64 ? 64 : size;
}

ConsoleOverlayLayout consoleOverlayLayout(int windowWidth, int windowHeight, int fontSize,
                                          int cellWidth, int lineHeight, int lineIndex,
                                          int scroll) {
  (void)windowWidth;
  // Worked example: height 720, line height 20, lineIndex 40, scroll 5. The margin is 10 and the
  // band (324 - 10) / 20 = 15 rows; the first line is 40 - 5 - 14 = 21 and the panel is 2 * 10 +
  // 15 * 20 = 320 high.
  ConsoleOverlayLayout l;
  l.fontSize = fontSize;
  l.marginX = cellWidth;
  l.marginY = lineHeight / 2;
  // The band takes at most 45 % of the window height.
  int band = lineHeight > 0 ? (windowHeight * 45 / 100 - l.marginY) / lineHeight : 1;
  if (band < 1) band = 1;
  int rows = band < lineIndex + 1 ? band : lineIndex + 1;
  // The furthest scroll that still keeps firstLine at 0 or above. With fewer lines than the band
  // holds it is 0, so scrolling has no effect.
  int most = lineIndex - (rows - 1);
  if (scroll > most) scroll = most;
  if (scroll < 0) scroll = 0;
  l.bandRows = band;
  l.rows = rows;
  l.firstLine = lineIndex - scroll - (rows - 1);
  l.panelHeight = l.marginY * 2 + rows * lineHeight;
  return l;
}

#if DEMO_HAVE_TTF
bool consoleOverlayInit(int windowWidth, int windowHeight) {
  // Repeated calls after a success keep the existing texture and font size, whatever window size
  // is passed.
  if (g_overlay.ready) return true;
  if (TTF_WasInit() == 0 && TTF_Init() != 0) {
    logPrint("[Console]: text rendering unavailable, the console is not drawn\n");
    return false;
  }
  int size = consoleOverlayFontSize(windowWidth, windowHeight);
  TTF_Font* font = TTF_OpenFont(kFontPath, size);
  if (!font) {
    logPrint("[Console]: cannot load font %s, the console is not drawn\n", kFontPath);
    return false;
  }
  int advance = 0;
  TTF_GlyphMetrics(font, 'M', nullptr, nullptr, nullptr, nullptr, &advance);
  int lineHeight = TTF_FontLineSkip(font);
  // The taller of the two measures is used, so that glyphs do not reach into the atlas row below.
  int cellHeight = TTF_FontHeight(font) > lineHeight ? TTF_FontHeight(font) : lineHeight;
  Overlay o = {false, 0, size, advance, cellHeight, advance * kAtlasColumns, cellHeight * kAtlasRows};
  SDL_Surface* atlas = SDL_CreateRGBSurfaceWithFormat(0, o.atlasWidth, o.atlasHeight, 32,
                                                      SDL_PIXELFORMAT_RGBA32);
  bool ok = atlas != nullptr && advance > 0;
  const SDL_Color white = {255, 255, 255, 255};
  for (int i = 0; ok && i < kGlyphCount; i++) {
    SDL_Surface* g = TTF_RenderGlyph_Blended(font, (Uint16)(kFirstGlyph + i), white);
    // A glyph that fails to render leaves its cell transparent; the rest of the atlas is still
    // built.
    if (!g) continue;
    // Copying without blending keeps the glyph's white colour and its coverage in alpha, so
    // glColor can tint the text and edges do not darken.
    SDL_SetSurfaceBlendMode(g, SDL_BLENDMODE_NONE);
    SDL_Rect at = {i % kAtlasColumns * o.cellWidth, i / kAtlasColumns * o.lineHeight, o.cellWidth,
                   o.lineHeight};
    SDL_BlitSurface(g, nullptr, atlas, &at);
    SDL_FreeSurface(g);
  }
  TTF_CloseFont(font);
  if (!ok) {
    if (atlas) SDL_FreeSurface(atlas);
    logPrint("[Console]: cannot build the console font, the console is not drawn\n");
    return false;
  }
  glGenTextures(1, &o.texture);
  glBindTexture(GL_TEXTURE_2D, o.texture);
  // The texture has no mipmaps, so the default minifying filter would leave it incomplete; nearest
  // also keeps the unscaled text sharp.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // The surface's rows may be padded, so GL is told the real row length in pixels, and it is set
  // back to 0 afterwards for other uploads.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, atlas->pitch / 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, o.atlasWidth, o.atlasHeight, 0, GL_RGBA,
               GL_UNSIGNED_BYTE, atlas->pixels);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  SDL_FreeSurface(atlas);
  o.ready = true;
  // Published only once complete, so a failed attempt leaves g_overlay unready and a later call
  // can try again.
  g_overlay = o;
  return true;
}
#else
bool consoleOverlayInit(int, int) {
  logPrint("[Console]: built without text rendering, the console is not drawn\n");
  return false;
}
#endif

namespace {
// Leaves texturing off, so callers must enable it again before drawing glyphs.
void panel(float top, float bottom, float width) {
  glDisable(GL_TEXTURE_2D);
  glColor4f(0.0f, 0.0f, 0.0f, 0.72f);
  glBegin(GL_QUADS);
  quad(0, top, width, bottom);
  glEnd();
}

// The console's band: its lines with the input line last, its block cursor, and the rule
// that marks lines left out below when scrolled back; returns the band's height.
int drawConsole(int windowWidth, int windowHeight) {
  const Overlay& o = g_overlay;
  ConsoleOverlayLayout l = consoleOverlayLayout(windowWidth, windowHeight, o.fontSize, o.cellWidth,
                                                o.lineHeight, g_console.lineIndex, g_console.scroll);
  g_console.pageRows = l.bandRows;  // Page Up and Page Down move by what is shown
  panel(0, (float)l.panelHeight, (float)windowWidth);
  float inputY = (float)(l.marginY + (l.rows - 1) * o.lineHeight);
  float cursorX = (float)(l.marginX + g_console.cursor * o.cellWidth);
  glColor4f(1.0f, 0.85f, 0.3f, 0.8f);
  // The cursor block is drawn before the text, so the character under it stays readable.
  glBegin(GL_QUADS);
  quad(cursorX, inputY, cursorX + (float)o.cellWidth, inputY + (float)o.lineHeight);
  if (l.firstLine + l.rows - 1 < g_console.lineIndex)
    quad(0, inputY - 2.0f, (float)windowWidth, inputY);
  glEnd();

  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, o.texture);
  glBegin(GL_QUADS);
  for (int r = 0; r < l.rows; r++) {
    bool input = r == l.rows - 1;
    int line = input ? g_console.lineIndex : l.firstLine + r;
    if (input) glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    else glColor4f(0.75f, 0.9f, 0.75f, 1.0f);
    float y = (float)(l.marginY + r * o.lineHeight);
    const char* text = g_console.lines[line];
    for (int c = 0; c < kConsoleLineSize && text[c]; c++)
      if (text[c] != ' ') glyph((unsigned char)text[c], (float)(l.marginX + c * o.cellWidth), y);
  }
  glEnd();
  glBindTexture(GL_TEXTURE_2D, 0);
  return l.panelHeight;
}

// The status line in a band of its own from top.
void drawStatus(int windowWidth, int top) {
  // Starts empty, so a callback that writes nothing gives a bare band.
  char line[128] = "";
  g_displayStatusText(line, (int)sizeof line);
  const Overlay& o = g_overlay;
  const int margin = o.lineHeight / 4;
  panel((float)top, (float)(top + o.lineHeight + 2 * margin), (float)windowWidth);
  glColor4f(1.0f, 0.85f, 0.3f, 1.0f);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, o.texture);
  glBegin(GL_QUADS);
  for (int c = 0; c < (int)sizeof line && line[c]; c++)
    if (line[c] != ' ') glyph((unsigned char)line[c], (float)(o.cellWidth * (c + 1)), (float)(top + margin));
  glEnd();
  glBindTexture(GL_TEXTURE_2D, 0);
}
}  // namespace

void consoleOverlayDraw(int windowWidth, int windowHeight) {
  const bool console = g_console.visible != 0;
  // The status line shows with the console or on its own, but needs a callback to supply its text.
  const bool status = (console || g_displayStatusShown) && g_displayStatusText;
  if (!g_overlay.ready || !(console || status)) return;
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT |
               GL_VIEWPORT_BIT);
  // glPushAttrib does not save the matrices, so both are pushed here and popped at the end.
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // Maps one unit to one window pixel with y running downwards from the top left, as the layout
  // expects.
  glOrtho(0, windowWidth, windowHeight, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glViewport(0, 0, windowWidth, windowHeight);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  // The console goes first because its height is where the status band starts; without it the band
  // starts at 0.
  const int below = console ? drawConsole(windowWidth, windowHeight) : 0;
  if (status) drawStatus(windowWidth, below);

  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glPopAttrib();
}
