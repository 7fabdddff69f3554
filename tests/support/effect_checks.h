// Checks shared by the effect tests: the sweep of every variable over absurd values, and the
// frame steps of an effect's segment with the allocations counted around them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Cvar;
struct Screen;

namespace testsupport {

// Every variable in turn at ±1e6, 0, NaN and ±infinity over the baseline, then the time at
// those values, then every variable at each value at once: after each render nothing outside
// the strip's lines 50-189 (the Screen's guard bands included) may have changed, nor the
// guard bands of the work surface.
void sweepExtremes(Screen* screen, Cvar* const* vars, int count, const std::function<void()>& baseline,
                   void (*render)(Screen* screen, float fxTime));

// The picture an effect draws at time t over a cleared image: the 76800 pixels (a pointer
// into the Screen, or a copy).
const uint8_t* renderFromBlack(Screen* screen, void (*render)(Screen* screen, float fxTime), float t);
std::vector<uint8_t> frameFromBlack(Screen* screen, void (*render)(Screen* screen, float fxTime), float t);

// The "demo.segments" lines that give a segment this stack of enabled slots, then switched-off
// None slots up to the twelve default ones.
std::string segmentStack(int segment, const std::vector<const char*>& stack);

// The tree an effect's golden frames render over: in segment `segment` a Clear and the
// Effect layer, and an empty image list.
void writeEffectOnlyTree(const std::string& dir, int segment);
// One frame of `demotool render` over the tree at dir with these further arguments: its 76800
// pixels. A failing tool is a test failure.
std::string renderFrame(const std::string& dir, const std::string& args);
// The demotool of this build tree, and whether it is built.
std::string demotoolPath();

// Runs the real start-up headless, without music, over the tree at base (kept for the rest
// of the process) with afterBaked called in every frame step; its log is swallowed.
bool startHeadless(const std::string& base, void (*afterBaked)());

// After a first frame step at time 0 (where lazily made state may appear), steps frames
// 1 to frames - 1 at 30 a second with *frame set to each, counting the allocations made in
// them; drawn counts the frames whose strip has more than `lit` non-zero pixels. Needs the
// allocation counter (DEMO_ALLOC_COUNT).
long frameStepAllocations(int frames, int* frame, int lit, int* drawn);
// The allocations of renders at the times 0, 0.25, ... for frames 0 to frames - 1 (*frame set
// to each), once for each of the values 0, 1e6 and -1e6, which set(value) puts into the
// variables before every render.
long renderAllocations(Screen* screen, void (*render)(Screen* screen, float fxTime), int frames, int* frame,
                       const std::function<void(float)>& set);

}  // namespace testsupport
