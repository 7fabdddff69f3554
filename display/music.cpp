/*
 * Plays one music track through SDL_mixer, whose functions are looked up at run time and called
 * through the table g_mix. mixerLoaded fills that table, and a true result from it must come
 * before any call through it. musicStart sets g_stream, which the seek, pause, duration and
 * replace calls then work on. g_paused is kept apart from the mixer so that a restarted or
 * replaced track can be paused again. musicLength leaves g_stream alone and opens and closes the
 * device around one measurement.
 */
#include "display/music.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "foundation/data.h"
#include "foundation/log.h"

namespace {
// The mixer is opened when music is first asked for, so that programs which never play any
// (the tools, the tests) do not load it and the decoders behind it at start-up.
struct MixerApi {
  decltype(&Mix_CloseAudio) CloseAudio;
  decltype(&Mix_FreeMusic) FreeMusic;
  decltype(&Mix_HaltMusic) HaltMusic;
  decltype(&Mix_Init) Init;
  decltype(&Mix_LoadMUS) LoadMUS;
  decltype(&Mix_LoadMUS_RW) LoadMUS_RW;
  decltype(&Mix_MusicDuration) MusicDuration;
  decltype(&Mix_OpenAudio) OpenAudio;
  decltype(&Mix_PauseMusic) PauseMusic;
  decltype(&Mix_PlayMusic) PlayMusic;
  decltype(&Mix_PlayingMusic) PlayingMusic;
  decltype(&Mix_ResumeMusic) ResumeMusic;
  decltype(&Mix_SetMusicPosition) SetMusicPosition;
};
MixerApi g_mix;

bool mixerLoaded() {
  // The static local runs the lambda once and keeps its result, so a failed load is not tried
  // again. The library is not closed after binding, which keeps the pointers in g_mix valid.
  static const bool loaded = [] {
    void* library = dlopen("libSDL2_mixer-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      // Putting the loader's message into SDL's error text lets musicStart report it through
      // SDL_GetError like an audio failure.
      SDL_SetError("%s", dlerror());
      return false;
    }
    bool ok = true;
    auto bind = [library](auto* slot, const char* name) {
      *slot = reinterpret_cast<std::remove_pointer_t<decltype(slot)>>(dlsym(library, name));
      return *slot != nullptr;
    };
      // The chain stops at the first missing name and leaves the later slots null.
      ok = ok && bind(&g_mix.CloseAudio, "Mix_CloseAudio");
      ok = ok && bind(&g_mix.FreeMusic, "Mix_FreeMusic");
      ok = ok && bind(&g_mix.HaltMusic, "Mix_HaltMusic");
      ok = ok && bind(&g_mix.Init, "Mix_Init");
      ok = ok && bind(&g_mix.LoadMUS, "Mix_LoadMUS");
      ok = ok && bind(&g_mix.LoadMUS_RW, "Mix_LoadMUS_RW");
      ok = ok && bind(&g_mix.MusicDuration, "Mix_MusicDuration");
      ok = ok && bind(&g_mix.OpenAudio, "Mix_OpenAudio");
      ok = ok && bind(&g_mix.PauseMusic, "Mix_PauseMusic");
      ok = ok && bind(&g_mix.PlayMusic, "Mix_PlayMusic");
      ok = ok && bind(&g_mix.PlayingMusic, "Mix_PlayingMusic");
      ok = ok && bind(&g_mix.ResumeMusic, "Mix_ResumeMusic");
      ok = ok && bind(&g_mix.SetMusicPosition, "Mix_SetMusicPosition");
    if (!ok) SDL_SetError("the mixer library lacks a function");
    return ok;
  }();
  return loaded;
}

Mix_Music* g_stream = nullptr;
void* g_streamMemory = nullptr;  // the archive's copy the stream decodes from, if any
bool g_paused = false;
}

_Mix_Music* musicOpen(const char* name, void** memory) {
  *memory = nullptr;
  if (!mixerLoaded()) return nullptr;
  if (DataEntry* entry = dataFind(name)) {
    uint8_t* bytes = dataLoadEntry(entry);
    SDL_RWops* source = bytes ? SDL_RWFromConstMem(bytes, entry->size) : nullptr;
    // The 1 makes the mixer close source, but a constant-memory source does not own bytes: they go
    // to the caller on success and are freed here on failure.
    Mix_Music* music = source ? g_mix.LoadMUS_RW(source, 1) : nullptr;
    if (music) *memory = bytes;
    else free(bytes);
    return music;
  }
  return g_mix.LoadMUS(dataFullPath(name));
}

bool musicLength(const char* name, double* seconds) {
  // SDL reads the driver hint while the audio subsystem starts, so it is set before
  // SDL_InitSubSystem.
  SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
  if (!mixerLoaded() || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  bool ok = false;
  if (g_mix.OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 2048) == 0) {
    void* memory = nullptr;
    if (Mix_Music* music = musicOpen(name, &memory)) {
      *seconds = g_mix.MusicDuration(music);
      ok = *seconds > 0;
      g_mix.FreeMusic(music);
    }
    // Released after the track that decodes from it; null for a file on disk, where free does
    // nothing.
    free(memory);
    g_mix.CloseAudio();
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return ok;
}

MusicStatus musicStart(char* reason, int reasonSize) {
  auto why = [&] {
    if (reason && reasonSize > 0) snprintf(reason, (size_t)reasonSize, "%s", SDL_GetError());
  };
  if (!mixerLoaded() || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 ||
      g_mix.OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 2048) != 0) {
    why();
    logPrint("Failed to initialize BASS\n");
    return kMusicNoDevice;
  }
  g_mix.Init(MIX_INIT_MP3);
  // Decoded as it plays, from the archive's copy in memory or from the file on disk;
  // opening it checks that it streams. Both live until the process ends.
  g_stream = musicOpen(kMusicPath, &g_streamMemory);
  if (!g_stream) {
    why();
    logPrint("Failed to initialize BASS stream from %s\n", kMusicPath);
    return kMusicNoStream;
  }
  g_mix.PlayMusic(g_stream, 0);
  return kMusicPlaying;
}

void musicSeek(double seconds) {
  if (!g_stream) return;
  // A track that has ended must be started again before a position can be set. Starting it drops
  // the mixer's pause, hence the second call; a paused track still counts as playing.
  if (!g_mix.PlayingMusic()) {
    g_mix.PlayMusic(g_stream, 0);
    if (g_paused) g_mix.PauseMusic();
  }
  g_mix.SetMusicPosition(seconds);
}

void musicSetPaused(bool paused) {
  g_paused = paused;
  if (!g_stream) return;
  if (paused) g_mix.PauseMusic();
  else g_mix.ResumeMusic();
}

double musicDuration() {
  if (!g_stream) return 0.0;
  double d = g_mix.MusicDuration(g_stream);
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
  g_mix.HaltMusic();
  g_mix.FreeMusic(g_stream);
  // The old stream decodes from this buffer, so the stream has to be freed first.
  free(g_streamMemory);
  g_stream = fresh;
  g_streamMemory = memory;
  g_mix.PlayMusic(g_stream, 0);
  g_mix.SetMusicPosition(seconds);
  if (g_paused) g_mix.PauseMusic();
  return true;
}
