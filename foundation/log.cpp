/*
 * Writes diagnostics to standard output by two routes that share one quiet flag. The plain route
 * formats directly; the located route also needs the debug switch among the saved arguments, so
 * logSetArgs must run before a located entry can appear. That route splits its format after the
 * second conversion, because the site's variadic arguments begin only after the function name and
 * line.
 */
#include "foundation/log.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
int g_argc = 0;
char** g_argv = nullptr;
bool g_quiet = false;
}  // namespace

void logSetQuiet(bool quiet) { g_quiet = quiet; }

void logSetArgs(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
}

int logArgc() { return g_argc; }
char** logArgv() { return g_argv; }

void logPrint(const char* format, ...) {
  if (g_quiet) return;
  va_list ap;
  va_start(ap, format);
  vfprintf(stdout, format, ap);
  va_end(ap);
}

bool logDebugEnabled() {
  for (int i = 1; i < g_argc; i++)
    if (g_argv[i] && strcasecmp(g_argv[i], "-debug") == 0) return true;
  return false;
}

namespace {
// End of the n-th conversion of a printf format ("%%" is not one).
const char* afterConversions(const char* format, int n) {
  // For "[%s : %4d]" and n = 2 the result points at the closing "]".
  const char* p = format;
  while (*p && n > 0) {
    if (*p++ != '%') continue;
    if (*p == '%') { p++; continue; }
    while (*p && !strchr("diouxXeEfFgGaAcspn", *p)) p++;
    if (*p) p++;
    n--;
  }
  return p;
}
}  // namespace

void logAt(const char* format, const char* function, int line, ...) {
  if (g_quiet || !logDebugEnabled()) return;
  char entry[2048];
  // The head of the format holds the function and line conversions; the tail takes the
  // site's own arguments.
  const char* tail = afterConversions(format, 2);
  char head[256];
  size_t headLen = (size_t)(tail - format);
  if (headLen >= sizeof head) headLen = sizeof head - 1;
  memcpy(head, format, headLen);
  head[headLen] = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = snprintf(entry, sizeof entry, head, function, line);
  if (n < 0) n = 0;
  // snprintf returns the length it wanted, so the clamp to 2047 keeps entry + n inside the buffer
  // and leaves the tail room for its terminator.
  if (n > (int)sizeof entry - 1) n = (int)sizeof entry - 1;
  va_list ap;
  va_start(ap, line);
  vsnprintf(entry + n, sizeof entry - (size_t)n, tail, ap);
  va_end(ap);
#pragma GCC diagnostic pop
  size_t len = strlen(entry);
  // A message stringized with its quotes ends in backslash, n, quote: the first two become spaces
  // and the quote stays.
  if (len >= 3 && entry[len - 3] == '\\' && entry[len - 2] == 'n') {
    entry[len - 3] = ' ';
    entry[len - 2] = ' ';
  }
  fputs(entry, stdout);
}

void trace(const char* format, ...) { (void)format; }
