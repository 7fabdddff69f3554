/*
 * Allocates the two 8-bit surfaces of a Screen and holds the shared random state.
 */
#include "runtime/screen.h"

#include "foundation/memory.h"

// From three zero words randomStep returns 0 forever, so a non-zero seed has to be stored first.
RandomState g_random = {0, 0, 0};
int32_t g_frameRandom = 0;

bool screenCreate(Screen* screen) {
  uint8_t* a = (uint8_t*)memAlloc(kScreenAlloc, 1);
  uint8_t* b = (uint8_t*)memAlloc(kScreenAlloc, 1);
  if (!a || !b) {
    memFree(a);
    memFree(b);
    return false;
  }
  // 10240 + 320 × 240 + 10240 = 97280, so a full guard band also follows the last line.
  screen->pixels = a + kScreenGuard;
  screen->work = b + kScreenGuard;
  screen->width = kScreenWidth;
  screen->height = kScreenHeight;
  screen->first_line = kStripFirstLine;
  screen->lines = kStripLines;
  return true;
}
