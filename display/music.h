// The music stream, started once at the end of start-up.
#pragma once

#include <cstddef>

constexpr const char* kMusicPath = "music/zd2017_3.mp3";

struct _Mix_Music;

enum MusicStatus { kMusicPlaying, kMusicNoDevice, kMusicNoStream };

// Opens the audio device and plays the track; on a failure of the audio device or of the
// stream (which end start-up with exit code 10) writes its log line and, when `reason` is
// given, the audio system's own explanation into it.
MusicStatus musicStart(char* reason = nullptr, int reasonSize = 0);

// The playing track follows the demo clock: a seek moves it (starting it again when it had
// ended), a pause stops it where it is. Without a started track they do nothing.
void musicSeek(double seconds);
void musicSetPaused(bool paused);
// The started track's length in seconds; 0 without one.
double musicDuration();
// Opens the track file again and plays it from seconds in place of the one playing (paused
// if that was); false, with the old track playing on and the reason in why, when the file
// does not open or decode.
bool musicReplace(double seconds, char* why, size_t whySize);

// Opens a track through the asset layer for the mixer, whose device must be open. An
// archive entry is read whole into memory (*memory, the caller's to release after the
// track): the mixer decodes on its own thread and must not share the archive's file with
// the loaders. A file on disk streams from disk. Null when the track is missing or does not
// decode.
_Mix_Music* musicOpen(const char* name, void** memory);
// The length in seconds of a track, decoded by the mixer on the silent "dummy" device so
// that no sound is made; false when there is no track or it does not decode.
bool musicLength(const char* name, double* seconds);
