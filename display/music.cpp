#include "display/music.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <cstdio>
#include <cstdlib>

#include "foundation/data.h"
#include "foundation/log.h"

namespace {
Mix_Music* g_stream = nullptr;
}

_Mix_Music* musicOpen(const char* name, void** memory) {
  *memory = nullptr;
  if (DataEntry* entry = dataFind(name)) {
    uint8_t* bytes = dataLoadEntry(entry);
    SDL_RWops* source = bytes ? SDL_RWFromConstMem(bytes, entry->size) : nullptr;
    Mix_Music* music = source ? Mix_LoadMUS_RW(source, 1) : nullptr;
    if (music) *memory = bytes;
    else free(bytes);
    return music;
  }
  return Mix_LoadMUS(dataFullPath(name));
}

bool musicLength(const char* name, double* seconds) {
  SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  bool ok = false;
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 2048) == 0) {
    void* memory = nullptr;
    if (Mix_Music* music = musicOpen(name, &memory)) {
      *seconds = Mix_MusicDuration(music);
      ok = *seconds > 0;
      Mix_FreeMusic(music);
    }
    free(memory);
    Mix_CloseAudio();
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return ok;
}

MusicStatus musicStart(char* reason, int reasonSize) {
  auto why = [&] {
    if (reason && reasonSize > 0) snprintf(reason, (size_t)reasonSize, "%s", SDL_GetError());
  };
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 ||
      Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 2048) != 0) {
    why();
    logPrint("Failed to initialize BASS\n");
    return kMusicNoDevice;
  }
  Mix_Init(MIX_INIT_MP3);
  // Decoded as it plays, from the archive's copy in memory or from the file on disk;
  // opening it checks that it streams. Both live until the process ends.
  void* memory = nullptr;
  g_stream = musicOpen(kMusicPath, &memory);
  if (!g_stream) {
    why();
    logPrint("Failed to initialize BASS stream from %s\n", kMusicPath);
    return kMusicNoStream;
  }
  Mix_PlayMusic(g_stream, 0);
  return kMusicPlaying;
}
