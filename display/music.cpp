#include "display/music.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <cstdio>
#include <cstdlib>

#include "foundation/data.h"
#include "foundation/log.h"

namespace {
Mix_Music* g_stream = nullptr;
void* g_streamMemory = nullptr;  // the archive's copy the stream decodes from, if any
bool g_paused = false;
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
  g_stream = musicOpen(kMusicPath, &g_streamMemory);
  if (!g_stream) {
    why();
    logPrint("Failed to initialize BASS stream from %s\n", kMusicPath);
    return kMusicNoStream;
  }
  Mix_PlayMusic(g_stream, 0);
  return kMusicPlaying;
}

void musicSeek(double seconds) {
  if (!g_stream) return;
  if (!Mix_PlayingMusic()) {
    Mix_PlayMusic(g_stream, 0);
    if (g_paused) Mix_PauseMusic();
  }
  Mix_SetMusicPosition(seconds);
}

void musicSetPaused(bool paused) {
  g_paused = paused;
  if (!g_stream) return;
  if (paused) Mix_PauseMusic();
  else Mix_ResumeMusic();
}

double musicDuration() {
  if (!g_stream) return 0.0;
  double d = Mix_MusicDuration(g_stream);
  return d > 0 ? d : 0.0;
}

bool musicReplace(double seconds, char* why, size_t whySize) {
  if (!g_stream) {
    snprintf(why, whySize, "no music is playing");
    return false;
  }
  void* memory = nullptr;
  Mix_Music* fresh = musicOpen(kMusicPath, &memory);
  if (!fresh) {
    snprintf(why, whySize, "missing or not a track the mixer decodes");
    return false;
  }
  Mix_HaltMusic();
  Mix_FreeMusic(g_stream);
  free(g_streamMemory);
  g_stream = fresh;
  g_streamMemory = memory;
  Mix_PlayMusic(g_stream, 0);
  Mix_SetMusicPosition(seconds);
  if (g_paused) Mix_PauseMusic();
  return true;
}
