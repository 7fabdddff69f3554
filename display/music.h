// The music stream, started once at the end of start-up.
#pragma once

constexpr const char* kMusicPath = "music/zd2017_3.mp3";

// Opens the audio device and plays the track; false (after the log line) when the audio
// device or the stream fails, which ends start-up with exit code 10.
bool musicStart();
