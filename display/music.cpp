#include "display/music.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include "foundation/data.h"
#include "foundation/log.h"

namespace {
Mix_Music* g_stream = nullptr;
}

bool musicStart() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 ||
      Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 2048) != 0) {
    logPrint("Failed to initialize BASS\n");
    return false;
  }
  Mix_Init(MIX_INIT_MP3);
  // The whole file is decoded from disk as it plays; opening it checks that it streams.
  g_stream = Mix_LoadMUS(dataFullPath(kMusicPath));
  if (!g_stream) {
    logPrint("Failed to initialize BASS stream from %s\n", kMusicPath);
    return false;
  }
  Mix_PlayMusic(g_stream, 0);
  return true;
}
