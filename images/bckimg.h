// Background and front image layers: the image list, the five layers' variables, and the
// blit with its blend modes.
#pragma once

#include <cstdint>

#include "images/chunky.h"
#include "vars/cvar.h"

// Which encoder made a slot's bitmap runs: drawing depends on it.
enum ImageRunKind : uint8_t { kRunsNone = 0, kRunsMask = 1, kRunsTransparency = 2 };

struct ImageTable {
  int32_t capacity;
  ChunkyImage** items;  // slot i holds index i, or null
  int32_t count;        // one more than the highest index loaded
  uint8_t* runKinds;    // per slot, an ImageRunKind
};

constexpr int32_t kImageTableMaxIndex = 65535;
constexpr const char* kImageListName = "backgrounds/qmr/list.txt";

// The background image table, built by bckimgSetup.
extern ImageTable* g_backgroundImages;

enum BlendMode : int32_t {
  kBlendNormal = 0,
  kBlendAdd,
  kBlendSub,
  kBlendTintOr,
  kBlendTintAdd,
  kBlendTintSub,
  kBlendModulate,
  kBlendAlphaShift,
  kBlendMasked,
  kBlendNone,
};
extern const char* const kBlendModeNames[];

// One layer's variables. sc, px and py are bound to tracks but never registered.
struct BckimgLayer {
  const char* prefix;
  Cvar txt, x, y, mode, factor;
  Cvar sc, px, py;
};
constexpr int kBckimgLayers = 5;
// Background, front images 1-4, in registration order.
extern BckimgLayer g_bckimgLayers[kBckimgLayers];

namespace bckimg {
// Reads an image list; null when the list cannot be opened (start-up then ends the program
// with exit code 10) or memory runs out.
ImageTable* load(const char* listName);
}  // namespace bckimg
void imageTableFree(ImageTable* table);
// The image of slot index, or null when the index is out of the table or the slot empty.
ChunkyImage* imageTableAt(const ImageTable* table, int32_t index);

// Pixel values up by 32 (224..255 become 0), palette entries up by 32, 0..31 black.
void chkShiftColours(ChunkyImage* image);

struct Resource;

// Registers the 25 layer variables, reads "backimage.vars", loads the image list and
// registers it for reloading; false when the list cannot be opened.
bool bckimgSetup();
// The palette of image index n of the table, or null (the palette's image source).
const Palette* bckimgPalette(int32_t index);
// The 40 variables that bckimgBind binds, in binding order.
void bckimgBindList(Cvar* out[kBckimgLayers * 8]);
// Binds the 40 image-layer variables to sync tracks.
void bckimgBind();
// The reload action of the list and of its pictures' files: loads the list again into a
// table of its own and takes it when every picture whose files are there loaded whole;
// otherwise the table stays and the reload says why. New pictures are registered.
void res_callback_reload_image(Resource* resource, void* userData);
// Registers the files of the loaded pictures (and masks) with that action.
void bckimgRegisterPictures();

// Draws the layer of the given prefix into the 320 × 140 strip.
void bckimgDrawLayer(const char* prefix, uint8_t* strip);
void bckimgDrawLayerIndex(int layer, uint8_t* strip);

// Clipped blit into a destWidth × destHeight area with blend modes 0..5; other modes draw
// nothing. The tint modes dither from the frame random number and write it back per row.
void chkBlit(const ChunkyBitmap* bitmap, int32_t x, int32_t y, uint8_t* destination,
             int32_t destWidth, int32_t destHeight, int32_t mode);
// The same blit pixel by pixel, as the modes define it (a saturation table for Add, one
// dither step per pixel or group as the row goes): what chkBlit's vector rows are held to.
void chkBlitReference(const ChunkyBitmap* bitmap, int32_t x, int32_t y, uint8_t* destination,
                      int32_t destWidth, int32_t destHeight, int32_t mode);
