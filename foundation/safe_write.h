// Writing a file so that a full disk, a failed write or a kill never loses the old one: the
// bytes go to a temporary file beside the target ("NAME.tmp-PID-N", same folder, so the
// rename stays on one file system), which is flushed, synced and renamed over the target.
// A failure after the temporary file was made removes it, leaves the target as it was and
// writes one plain-log line naming the target.
//
// The replaced file keeps the old one's permissions (and owner, where allowed); a target the
// process may not write is refused as an in-place write would be. A symbolic link is
// followed, so the file it names is replaced and the link stays. A target that is no file
// at all (a device such as /dev/null, a pipe) cannot be replaced: it is written directly.
#pragma once

#include <cstddef>
#include <cstdio>

struct SafeFile {
  FILE* file;       // the temporary file (or the device), open for writing
  char path[1100];  // the target
  char temp[1120];  // the temporary file beside it; empty when writing a device directly
};

// Creates the temporary file for `path` and returns its stream ("wb" semantics; a new file
// is created with 0666 less the umask). Null, with nothing created and nothing logged,
// when the temporary file cannot be made (a missing or read-only folder, a target the
// process may not write); callers keep their own message for that case.
FILE* safeOpen(SafeFile* out, const char* path);
// Flushes, syncs, closes and renames the temporary file over the target. On any failure
// (including an earlier write error on the stream) removes the temporary file, logs
// "[DATA]: Failed to write %s, kept the previous file\n" and returns false.
bool safeCommit(SafeFile* file);
// Closes and removes the temporary file; the target is untouched and nothing is logged.
void safeAbort(SafeFile* file);
// A write that failed part-way: closes and removes the temporary file and logs the line
// above, as a failed commit does.
void safeFail(SafeFile* file);

// The whole file in one call; false when the file could not be made or written.
bool safeWriteFile(const char* path, const void* data, size_t size);

// Creates every missing folder of a file path (mode 0755 less the umask); false when one
// cannot be made.
bool safeMakeParents(const char* path);
