/*
 * Puts counting versions of malloc, calloc and realloc in front of glibc's own. Each adds one to a
 * shared total while counting is on, then forwards, so the untouched free still fits the blocks.
 */
#include "support/alloc_count.h"

#include <cstddef>

#if defined(DEMO_ALLOC_COUNT)
namespace {
int g_counting = 0;
long g_allocations = 0;
}  // namespace

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t n) {
  if (g_counting) g_allocations++;
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t s) {
  if (g_counting) g_allocations++;
  return __libc_calloc(n, s);
}
void* realloc(void* p, size_t n) {
  if (g_counting) g_allocations++;
  return __libc_realloc(p, n);
}
}

void allocCountStart() {
  g_allocations = 0;
  g_counting = 1;
}

long allocCountStop() {
  g_counting = 0;
  return g_allocations;
}
#endif
