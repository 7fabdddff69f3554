// The variable console: a line-oriented command line that lists, shows, sets, holds and
// saves variables, toggled with the back-quote key. The window feeds it every message's key
// code (consoleHandleKey) and the navigation keys of key-down messages (consoleHandleKeyDown).
//
// Commands: NAME (show), NAME VALUE (set; NAME X Y Z and NAME R G B A set a vector's or a
// colour's components), vars, help, save, release NAME, release all. A driven variable set
// here is held at the typed value until released (vars/hold.h).
#pragma once

#include <cstdint>

constexpr int kConsoleLines = 50;
constexpr int kConsoleLineSize = 80;
constexpr int kConsoleMaxChars = 79;
constexpr int kConsoleHistory = 32;

// Virtual-key codes of the navigation keys (key-down messages only: as characters they are
// '!', '"', '&' and '(').
constexpr int32_t kKeyPageUp = 33;
constexpr int32_t kKeyPageDown = 34;
constexpr int32_t kKeyUp = 38;
constexpr int32_t kKeyDown = 40;

struct ConsoleTab {
  bool active;                    // the line is what the last Tab made of it
  bool listed;                    // the matches were printed
  int32_t index;                  // the match shown
  char prefix[kConsoleLineSize];  // the text Tab started from
  char line[kConsoleLineSize];    // the line Tab produced
};

struct ConsoleHistory {
  char lines[kConsoleHistory][kConsoleLineSize];  // newest at (newest), older before it
  int32_t count;
  int32_t newest;
  int32_t browse;                 // 0: the line being typed; n: the n-th newest entry
  char draft[kConsoleLineSize];   // the line being typed, kept while browsing
};

struct ConsoleState {
  char lines[kConsoleLines][kConsoleLineSize];
  int32_t lineIndex;  // the current (input) line
  int32_t visible;
  int32_t cursor;     // characters in the current line
  int32_t scroll;     // lines scrolled back from the latest (the input line stays shown)
  int32_t pageRows;   // rows the front end shows, input line included
  ConsoleTab tab;
  ConsoleHistory history;
};

extern ConsoleState g_console;

void consoleNewLine();
void consolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void consoleSetLine(const char* text);
void consoleExecute();
// Once per window message with its key or character code.
void consoleHandleKey(int32_t key);
// Once per key-down message with its virtual-key code: Page Up and Page Down scroll back
// through the kept lines, Up and Down recall earlier input lines; other keys do nothing.
void consoleHandleKeyDown(int32_t virtualKey);
// The greatest useful scroll for the rows shown.
int32_t consoleMaxScroll();
// Hidden, empty, line 0 (tests only).
void consoleReset();
