// Run-length streams: pixel runs (sprites), 8-pixel mask blocks (masked pictures) and the
// transparency analysis of pictures whose name asks for it. Both run streams are rows of a
// big-endian 16-bit length followed by runs whose header byte holds the type in bits 0-1
// and the count (1..63) in bits 2-7.
#pragma once

#include <cstdint>

#include "images/chunky.h"
#include "runtime/screen.h"

constexpr int kRleMaxCount = 63;

// Pixel run stream: type 0 = transparent (zero) pixels, type 1 = opaque pixels followed by
// their bytes. A memAlloc block.
uint8_t* rle_encode(const uint8_t* pixels, int32_t width, int32_t height);
// Mask run stream in 8-pixel blocks: type 0 transparent, 1 opaque (8 bytes), 2 mixed (mask
// byte, 8 bytes). A mask pixel is opaque from 128 up. A last partial block reads its
// missing pixels as transparent.
uint8_t* rle_encode_mask(const uint8_t* pixels, const uint8_t* maskPixels, int32_t width,
                         int32_t height);
// Bytes a run stream of `height` rows occupies (sum of row lengths plus their headers).
int32_t rleStreamSize(const uint8_t* stream, int32_t height);

// Draws a mask run stream onto the 320 × 140 strip at column 0, row y.
void rleDrawMasked(uint8_t* destination, int32_t y, const uint8_t* stream, int32_t width,
                   int32_t height);
// The same draw with the 16-entry table of 4-pixel masks and a copy per run, as it is
// defined: what rleDrawMasked is held to.
void rleDrawMaskedReference(uint8_t* destination, int32_t y, const uint8_t* stream,
                            int32_t width, int32_t height);

// One row of the transparency stream: literal counts 1..126 and skips 0x80 + n (n 5..126),
// covering the row exactly; no terminator. Returns the bytes written (at most 2 × width)
// and adds the skipped pixels to *skipped.
int32_t encoderle(const uint8_t* row, int32_t width, uint8_t* out, int32_t* skipped);
// Builds the transparency stream (rows of encoderle, each ended by 0) into bitmap->runs.
void chkAnalyzeRLE(ChunkyBitmap* bitmap);
// Draws a bitmap through its transparency stream at (x, y), clipped to W × H: value 0
// leaves the destination untouched.
void rleDrawTransparent(const ChunkyBitmap* bitmap, int32_t x, int32_t y, uint8_t* destination,
                        int32_t destWidth, int32_t destHeight);
// The same pixel by pixel: what rleDrawTransparent's 16-pixel copies are held to.
void rleDrawTransparentReference(const ChunkyBitmap* bitmap, int32_t x, int32_t y,
                                 uint8_t* destination, int32_t destWidth, int32_t destHeight);

// A hemisphere height sprite at half vertical resolution, with its pixel run stream.
ChunkyBitmap* rleSphereSprite(float radius);
