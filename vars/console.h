// The variable console: a line-oriented command line that lists, shows and sets
// variables, toggled with the back-quote key and fed one key code per frame.
#pragma once

#include <cstdint>

constexpr int kConsoleLines = 50;
constexpr int kConsoleLineSize = 80;
constexpr int kConsoleMaxChars = 79;

struct ConsoleState {
  char lines[kConsoleLines][kConsoleLineSize];
  int32_t lineIndex;  // the current (input) line
  int32_t visible;
  int32_t cursor;     // characters in the current line
};

extern ConsoleState g_console;

void consoleNewLine();
void consolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void consoleSetLine(const char* text);
void consoleExecute();
// Once per frame with the last key or character code of the window.
void consoleHandleKey(int32_t key);
// Hidden, empty, line 0 (tests only).
void consoleReset();
