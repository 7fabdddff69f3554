// The music stream, started once at the end of start-up.
#pragma once

constexpr const char* kMusicPath = "music/zd2017_3.mp3";

// Opens the audio device and plays the track; a failure ends the program with code 10.
void musicStart();
