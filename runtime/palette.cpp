#include "runtime/palette.h"

#include <cstdlib>

Palette* g_currentPalette = nullptr;

Palette* palCreate() {
  Palette* p = (Palette*)calloc(1, sizeof(Palette));
  if (!p) return nullptr;
  p->count = 256;
  palReset(p);
  return p;
}

void palReset(Palette* p) {
  for (int i = 0; i < p->count && i < 256; i++)
    p->rgb[i][0] = p->rgb[i][1] = p->rgb[i][2] = (uint32_t)i << 24;
}

void palDestroy(Palette* p) { free(p); }
