// Resource registry: which file a loader built its data from, a snapshot of that file's
// state, and the action that rebuilds the data from it.
#pragma once

#include <cstdint>

struct Resource;

// Called with the resource itself (its name tells which file to reload) and its user data.
typedef void (*ResourceAction)(Resource* resource, void* userData);

struct Resource {
  Resource* next;
  ResourceAction action;
  void* userData;
  char* name;       // relative asset name, owned
  int64_t mtime;    // seconds since the epoch, at registration
  int32_t size;
  int32_t isDirectory;
  int32_t dirHash;  // hashdirectory at registration, for a directory; else 0
  // The rest of the snapshot the live reload compares (tools/reload.h).
  int64_t mtimeNs;
  uint64_t inode;
  bool missing;     // the file was not there at the last check
  bool suspect;     // to be examined at the next check
  int32_t watch;    // the reload's watch of its folder; -1 before it has one
};

// Newest registration first.
extern Resource* g_resources;

// 1 on success; 0 for a duplicate (same name, action and user data) or a name that is not
// a file or directory on disk.
int resRegister(const char* name, ResourceAction action, void* userData);

// Whether that registration exists.
bool resIsRegistered(const char* name, ResourceAction action, void* userData);
// Registers a file that is on disk (not only in the archive) unless it is registered
// already; without the messages of a duplicate or a missing file. 1 when it is registered.
int resRegisterOnce(const char* name, ResourceAction action, void* userData);

// Wrapping sum of the modification times and sizes of the files directly in a directory;
// 0 when it cannot be read.
int32_t hashdirectory(const char* path);

// Drops every registration (tests and tools that start over).
void resForgetAll();
