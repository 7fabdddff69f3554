// SDL2 + GLEW + OpenGL 1.x window backend.
#pragma once

#include <SDL2/SDL.h>

#include "display/display.h"

// Maps one SDL event onto the window procedure's messages; false for events it ignores.
bool sdlTranslateEvent(const SDL_Event& event, WindowMessage* out);
