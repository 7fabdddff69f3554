// Diagnostic log: the plain log (always on) and the located log (only with "-debug").
#pragma once

#include <cstdarg>

// Start-up keeps the command line here; the debug switch and the program name come from it.
void logSetArgs(int argc, char** argv);
int logArgc();
char** logArgv();

void logPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool logDebugEnabled();
// While quiet, both logs write nothing (a reload speaks for its loaders in one line).
void logSetQuiet(bool quiet);
// format's first two conversions take the function name and the line.
void logAt(const char* format, const char* function, int line, ...);

// Loaders hand their detail lines to trace, which prints nothing.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A located-log site: prefix + the message literal as written (quotes and escapes kept),
// then an unconditional line break.
#define LOG_AT(message, ...) LOG_AT_SITE(__func__, __LINE__, message __VA_OPT__(, ) __VA_ARGS__)

// The same with a fixed function name and line, for sites whose reported location is
// part of the output regardless of where the code sits.
#define LOG_AT_SITE(function, line, message, ...)                                   \
  do {                                                                              \
    if (false) logPrint("[%s : %4d]" #message, function, line __VA_OPT__(, ) __VA_ARGS__); \
    logAt("[%s : %4d]" #message, function, line __VA_OPT__(, ) __VA_ARGS__);        \
    logPrint("\n");                                                                 \
  } while (0)
