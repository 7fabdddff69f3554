// A display without a window: the same presentation path, nothing shown.
#include "display/display.h"

namespace {
bool headlessOpen(int* w, int* h) {
  *w = 1920;
  *h = 1080;
  return true;
}
bool headlessPoll(WindowMessage*) { return false; }
void headlessNothing() {}
void headlessDraw(const uint32_t*, int, int, float, int) {}
}  // namespace

const DisplayBackend kHeadlessBackend = {"headless", headlessOpen, headlessPoll, headlessNothing,
                                         headlessDraw, headlessNothing, headlessNothing};
