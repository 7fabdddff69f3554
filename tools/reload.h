// Live reload: the registered resources (tools/resource.h) checked against the disk. A
// resource whose file status changed (modification time, size, the file itself), or, for a
// directory, whose hash changed, runs its action. Actions build the new data aside and swap
// it in only when the whole file loaded, so the frames never see half a file; each reports
// in one plain-log line:
//   "[Reload]: reloaded <name>"                            the new data is in use
//   "[Reload]: <name> not reloaded, kept the previous data: <why>"
// Resources with the same action and user data rebuild the same data: when several of them
// change at once the action runs once.
//
// A check examines only the resources whose folder inotify reported an event for (the
// files named, or every resource of the folder when the folder itself went away); without
// a watch on a folder every resource in it is examined at each check.
#pragma once

#include <cstddef>

struct Resource;

// Watches the folders of every registered resource; false when inotify is not available
// (every check then examines every resource).
bool reloadStart();
// One check: the changed resources run their actions; jobs running in the background are
// looked after.
void reloadCheck();
void reloadStop();
// Resources examined by the last check (for tests and benchmarks).
int reloadExamined();

// For an action: the data was kept, with the reason (one line, at most 255 characters).
void reloadFailed(const char* format, ...) __attribute__((format(printf, 1, 2)));
// For an action whose work goes on in the background: poll is asked at every check until it
// returns true, with *failure set to a reason or null; its line follows then.
typedef bool (*ReloadPoll)(void* context, const char** failure);
void reloadLater(const char* name, ReloadPoll poll, void* context);
// For an action that writes no line of its own: nothing changed for the program, or its work
// joined a reload already going on in the background (whose line reports for both).
void reloadSilent();
