// Helpers shared by the benchmarks.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

// Runs fn with standard output sent to /dev/null (the loaders and start-up log as they go).
template <typename F>
void quietly(F&& fn) {
  fflush(stdout);
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 1);
  fn();
  fflush(stdout);
  if (saved >= 0) dup2(saved, 1);
  if (saved >= 0) close(saved);
  if (null >= 0) close(null);
}
