// Post-processing in the 32-colour × 8-level pixel layout: palette compression and glow.
// Every routine works in place on the 320 × 140 strip (stride 320) of a Screen; the glows
// also read the lines below the strip and the blur glows write the two lines above it.
#pragma once

#include <cstdint>

// CompressPal: every strip pixel b becomes (b >> 3) & 31, when post_compress > 0.
void glowCompressPal(uint8_t* strip);
// Glow with the variant chosen by the variables; prevMode is the mode of the last enabled
// slot composed before this one in the frame, -1 when there is none.
void glowApply(uint8_t* strip, int32_t prevMode);

// The reduction and the four variants, unconditionally (T threshold, s16 = strength × 16,
// k blur coefficient, s256 = strength × 256).
void glowCompress(uint8_t* strip);
void glowBlock(uint8_t* strip, int32_t T, int32_t s256);
enum GlowBlurVariant : int32_t { kBlurAfterCompress = 0, kBlur32 = 1, kBlurStandard = 2 };
// k saturates to 0..kGlowMaxBlur, the range in which the blur's filters are stable; any
// other argument is used as it is.
constexpr int32_t kGlowMaxBlur = 512;
void glowBlur(uint8_t* strip, GlowBlurVariant variant, int32_t k, int32_t s16, int32_t T);
// The same glows stepped one pixel at a time, with the same bytes and states as the two
// above: the definition the fast forms are held to.
void glowBlockScalar(uint8_t* strip, int32_t T, int32_t s256);
void glowBlurScalar(uint8_t* strip, GlowBlurVariant variant, int32_t k, int32_t s16, int32_t T);


constexpr int32_t kGlowBlockSeed = 12345;
constexpr int32_t kGlowBlurSeed = 1235564;
// The block dither state and the three blur seed counters.
struct GlowState {
  int32_t block;
  int32_t blurSeed[3];
};
extern GlowState g_glowState;
void glowResetState();
