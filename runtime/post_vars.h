// Frame-level variables ("post.vars"): palette, post-processing, layer and timeline control.
#pragma once

#include "vars/cvar.h"

extern Cvar post_pal_base1, post_pal_base2, post_pal_base3, post_pal_tint1, post_pal_mode,
    post_pal_mono32, post_compress, post_glow, post_glow_32, post_glow_blur_h, post_glow_strength,
    post_glow_threshold, post_glitch_speed, post_glitch_brightness, post_glitch_tinted,
    post_glitch_xstrength, post_glitch_ystrength, background_mode, foreground_mode, fx_idx,
    fx_time;


// Registers the 21 variables in their fixed order and adds "post.vars" to the file list.
void postVarsRegister();
// The frame-level variables that start-up binds first, in binding order.
extern const char* const kPostBindNames[];
extern const int kPostBindCount;
