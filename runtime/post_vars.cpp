/*
 * Defines the frame-level variables as global objects, each with its name, default text and range,
 * and for some a kind, colour components or choice texts. postVarsRegister then hands their
 * addresses to the registry in one fixed order and adds their file. The bind list at the end
 * refers to the same variables by name only, so a renamed variable has to be changed there too.
 */
#include "runtime/post_vars.h"

namespace {
// The position of a text is the value it stands for: 0 to 11, each odd entry being the tinted form
// of the one before it. No count is passed along, so the null entry marks the end.
const char* const kPalModeNames[] = {"(0)Mono",
                                     "(1)Mono Tint",
                                     "(2)Image Background",
                                     "(3)Image Background Tint",
                                     "(4)Image Layer1",
                                     "(5)Image Layer1 Tint",
                                     "(6)Image Layer2",
                                     "(7)Image Layer2 Tint",
                                     "(8)Image Layer3",
                                     "(9)Image Layer3 Tint",
                                     "(10)Image Layer4",
                                     "(11)Image Layer4 Tint",
                                     nullptr};
}  // namespace

// Colour defaults are not parsed from their text: the components are given here.
Cvar post_pal_base1 = cvarDefine("post_pal_base1", "0 0 0 0", 0, 1, kCvarColour, 0, 0, 0, 0);
// This one and post_pal_base3 start at 1 1 1 1 although their text reads 0 0 0 0.
Cvar post_pal_base2 = cvarDefine("post_pal_base2", "0 0 0 0", 0, 1, kCvarColour, 1, 1, 1, 1);
Cvar post_pal_base3 = cvarDefine("post_pal_base3", "0 0 0 0", 0, 1, kCvarColour, 1, 1, 1, 1);
Cvar post_pal_tint1 = cvarDefine("post_pal_tint1", "0 0 0 0", 0, 1, kCvarColour, 0, 0, 0, 0);
// The maximum 11 is the last index of kPalModeNames, so both change together when a mode is added.
// The four zeros only fill the component parameters before the list.
Cvar post_pal_mode = cvarDefine("post_pal_mode", "0", 0, 11, kCvarChoice, 0, 0, 0, 0, kPalModeNames);
Cvar post_pal_mono32 = cvarDefine("post_pal_mono32", "0", 0, 1);
Cvar post_compress = cvarDefine("post_compress", "0", 0, 1);
Cvar post_glow = cvarDefine("post_glow", "0", 0, 1);
Cvar post_glow_32 = cvarDefine("post_glow_32", "0", 0, 1);
Cvar post_glow_blur_h = cvarDefine("post_glow_blur_h", "0", 0, 255);
Cvar post_glow_strength = cvarDefine("post_glow_strength", "0", 0, 20);
Cvar post_glow_threshold = cvarDefine("post_glow_threshold", "0", 0, 255);
Cvar post_glitch_speed = cvarDefine("post_glitch_speed", "0", 0, 20);
Cvar post_glitch_brightness = cvarDefine("post_glitch_brightness", "0", 0, 512);
Cvar post_glitch_tinted = cvarDefine("post_glitch_tinted", "0", 0, 1);
Cvar post_glitch_xstrength = cvarDefine("post_glitch_xstrength", "0", 0, 32);
Cvar post_glitch_ystrength = cvarDefine("post_glitch_ystrength", "0", 0, 32);
Cvar background_mode = cvarDefine("background_mode", "0", 0, 3);
Cvar foreground_mode = cvarDefine("foreground_mode", "0", 0, 4);
Cvar fx_idx = cvarDefine("fx_idx", "0", 0, 6);
Cvar fx_time = cvarDefine("fx_time", "0", 0, 180);

void postVarsRegister() {
  // The panel lists groups and variables in registration order, so moving an entry here moves it
  // there: post comes before background, foreground and fx.
  Cvar* order[] = {&post_pal_base1,        &post_pal_base2,        &post_pal_base3,
                   &post_pal_tint1,        &post_pal_mode,         &post_pal_mono32,
                   &post_compress,         &post_glow,             &post_glow_32,
                   &post_glow_blur_h,      &post_glow_strength,    &post_glow_threshold,
                   &post_glitch_speed,     &post_glitch_brightness, &post_glitch_tinted,
                   &post_glitch_xstrength, &post_glitch_ystrength, &background_mode,
                   &foreground_mode,       &fx_idx,                &fx_time};
  for (Cvar* v : order) CvarRegister(v);
  CvarAddFile("post.vars");
}

// The order differs from the registration order, and post_glitch_tinted is registered but not
// listed here.
const char* const kPostBindNames[] = {
    "fx_idx", "fx_time", "post_compress", "post_glow", "post_glow_32", "post_glow_threshold",
    "post_glow_strength", "post_glitch_speed", "post_glitch_xstrength", "post_glitch_ystrength",
    "post_pal_base1", "post_pal_base2", "post_pal_base3", "post_pal_tint1", "post_pal_mode",
    "post_pal_mono32", "post_glitch_brightness", "background_mode", "foreground_mode",
    "post_glow_blur_h"};
// Taken from the array size, 20 names, since this list has no null entry at its end.
const int kPostBindCount = sizeof kPostBindNames / sizeof kPostBindNames[0];
