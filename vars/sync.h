// Live tracks from a sync tracker: a client of the Rocket protocol over TCP. Every bound
// variable's track names (vars/bind.h) are requested in binding order; once the tracker's
// answers have settled, the tracks drive the bound variables in place of the baked values,
// and the handles in each Cvar's `channel` are the track indexes. Without a tracker, or
// after it goes away, the handles are the no-device marker again and the baked values
// play; the client tries to connect again at most once a second, never waiting for the
// network inside a frame.
//
// Layout (integers big-endian, a value as the big-endian bit pattern of a 32-bit float):
//   demo -> tracker    "hello, synctracker!" (19 bytes), once
//                      GET_TRACK   2, u32 name length, the name     one per track
//                      SET_ROW     3, u32 row                       when the row changes
//   tracker -> demo    "hello, demo!" (12 bytes), once
//                      SET_KEY     0, u32 track, u32 row, f32 value, u8 interpolation 0..3
//                      DELETE_KEY  1, u32 track, u32 row
//                      SET_ROW     3, u32 row                       seek
//                      PAUSE       4, u8 flag                       1 pauses, 0 plays
//                      SAVE_TRACKS 5                                bake every track to disk
// A track index counts the GET_TRACK requests from 0. Nothing from the tracker is trusted:
// an unknown command (GET_TRACK included), a track index that was not requested, an
// interpolation or a flag out of range, a value that is not finite, more keys than a track
// holds, or a connection closed inside a command drops the connection with one log line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vars/sync_track.h"

struct Cvar;

constexpr int kSyncDefaultPort = 1338;
constexpr const char* kSyncDefaultHost = "localhost";
constexpr int32_t kSyncTrackKeys = 8192;  // keys one track holds
constexpr double kSyncQuiet = 0.2;        // the answers have settled after this much silence
constexpr double kSyncLoadLimit = 2.0;    // ... or this long after the requests
constexpr double kSyncRetry = 1.0;        // between connection attempts

enum SyncCommand : uint8_t {
  kSyncSetKey = 0,
  kSyncDeleteKey = 1,
  kSyncGetTrack = 2,
  kSyncSetRow = 3,
  kSyncPause = 4,
  kSyncSaveTracks = 5,
};

// One bound variable's component and its track.
struct SyncBinding {
  Cvar* var;
  int32_t component;
  SyncTrack track;
};

enum SyncState : int32_t {
  kSyncOff = 0,     // no -sync
  kSyncIdle,        // not connected; the next attempt waits for its time
  kSyncConnecting,  // the connection is being made
  kSyncGreeting,    // waiting for the tracker's greeting
  kSyncLoading,     // tracks requested, their keys arriving
  kSyncLive,        // the tracks drive the variables
};

// What the tracker asked of the timeline in one poll; the last seek and pause win.
struct SyncEvents {
  bool seek;
  uint32_t row;
  bool pause;
  bool paused;
};

// Parses "HOST:PORT", "HOST", ":PORT" or "[IPv6]:PORT" (null: the defaults); false for a
// malformed text or a port outside 1..65535.
bool syncParseAddress(const char* text, char* host, size_t hostSize, int* port);

// Prepares the client for the bound variables: resolves the address (once, here), makes
// the tracks. allowSave: whether SAVE_TRACKS writes the baked files (the demo) or is only
// logged (tools, which leave the tree as they found it). False, after a log line, when the
// address does not resolve.
bool syncInit(const char* host, int port, bool allowSave);
// Connects, reads and answers; applies keys; reports the tracker's seeks and pauses.
void syncPoll(double now, SyncEvents* events);
SyncState syncState();
bool syncLive();
// Whether the client is between attempts: every address was tried and nobody answered.
bool syncRetrying(double now);
// Tells the tracker the row the demo shows, when it differs from the last one either side
// named.
void syncSendRow(uint32_t row);
// The tracks' values at a (fractional) row into their variables, except held ones
// (vars/hold.h).
void syncApply(double row);
// Whether a save the tracker asked for is being written. A save (SAVE_TRACKS) writes every
// track as its baked value file "qmr_data/<name>.<component>" on a thread of its own, from
// the values the tracks held when it was asked for; a later poll logs how many files it
// wrote.
bool syncSaving();
// Closes the connection and releases the tracks (tests and tools).
void syncShutdown();

int32_t syncBindingCount();
SyncBinding* syncBindingAt(int32_t index);

// The command parser on its own, over bytes that follow the greeting: applies the keys of
// complete commands to tracks[0..count), fills *events, stops after a SAVE_TRACKS
// (*save set). Returns the bytes taken (an incomplete command is left), or -1 with the
// reason in why.
int64_t syncParseCommands(SyncBinding* tracks, int32_t count, const uint8_t* data, size_t size,
                          SyncEvents* events, bool* save, char* why, size_t whySize);
