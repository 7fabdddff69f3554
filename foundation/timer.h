// Hierarchical timing profiler; inert while timerDisabled is set (as start-up leaves it).
#pragma once

#include <cstdint>

struct TimerNode {
  float* values;
  int32_t count;
  int32_t capacity;
  char* name;
  double start;
  float average;
  double total;
};

extern int32_t timerDisabled;

// The high-resolution performance counter and its frequency (ticks per second).
uint64_t perfCounter();
uint64_t perfFrequency();
// counter / frequency, rounded to single precision, as every sample is taken.
float timerNow();

void timerPush(const char* name);
void timerPop();
// A timer pushed for the length of a scope, when on.
struct TimerScope {
  bool on;
  TimerScope(const char* name, bool enabled) : on(enabled) {
    if (on) timerPush(name);
  }
  ~TimerScope() {
    if (on) timerPop();
  }
  TimerScope(const TimerScope&) = delete;
  TimerScope& operator=(const TimerScope&) = delete;
};
int timerDepth();
const char* timerFullName(const char* name);
TimerNode* timerFind(const char* name);
TimerNode* timerCreateNode(const char* name);
void timerStart(const char* name);
void timerStop(const char* name);
void timernodeAddValue(TimerNode* node, float sample);
void timerDump();
// Releases the table and empties the stack (tests only).
void timerReset();
