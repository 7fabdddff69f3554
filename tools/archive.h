// The data archive writer behind `demotool pack`, and the listing and unpacking that read an
// archive back through the loader (foundation/data). Layout, every number a big-endian
// 32-bit word:
//
//   offset        size   content
//   0             4      magic "DATA"
//   4             4      0 (not read)
//   8             272·n  index entries, in name order:
//     +0          4        continuation: 1 when another entry follows, 0 in the last
//     +4          4        0 (not read)
//     +8          256      relative name, forward slashes, at most 255 bytes, zero-filled
//     +264        4        size of the data
//     +268        4        offset of the data from the start of the file
//   8 + 272·n            the files' data, back to back in index order
//
// Sizes and offsets are signed: every file and every offset stays below 2^31. The loader
// matches names without regard to letter case, so two names that differ only in case
// cannot both be reached and are refused.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int kArchiveIndexEntry = 272;
constexpr int kArchiveNameMax = 255;  // the name field holds its terminating zero
constexpr int64_t kArchiveLimit = 0x7fffffff;

struct ArchiveItem {
  std::string name;      // as stored and looked up
  std::string path;      // where the data is read from, unless data is set
  const uint8_t* data;   // in-memory data of size bytes, or null
  int64_t size;
  int64_t offset;        // set by archiveLayout
};

// Every regular file below dir, in name order, except the state files the demo writes at
// exit ("ui_state.ini", "frameNNNN.png" captures, leftover temporary files of a safe write)
// and whatever matches an exclude pattern (fnmatch; a pattern without '/' matches a file or
// directory name at any depth, one with '/' the relative path; a matched directory is left
// out whole). skipPath (an existing file, or empty) is never collected: the archive being
// replaced may lie inside dir. Problems (unreadable or special files, overlong names, names
// differing only in case) are appended to *errors, one line each; false when there is any.
bool archiveCollect(const std::string& dir, const std::vector<std::string>& excludes,
                    const std::string& skipPath, std::vector<ArchiveItem>* items,
                    std::vector<std::string>* errors);
// Name checks alone (length, empty, case clashes), for items made without archiveCollect.
bool archiveCheckNames(const std::vector<ArchiveItem>& items, std::vector<std::string>* errors);
// Places the data after the index; false, with the items that do not fit named in *errors,
// when a size or an offset passes kArchiveLimit or there is nothing to pack.
bool archiveLayout(std::vector<ArchiveItem>* items, std::vector<std::string>* errors);
// Writes the laid-out items to path through a temporary file beside it and a rename: on any
// failure (a source that cannot be read or changed its size) nothing replaces path.
bool archiveWrite(const std::string& path, const std::vector<ArchiveItem>& items,
                  std::vector<std::string>* errors);

// Prints the index (size, offset, name) as the loader reads it and checks it as the loader
// does; names that an earlier entry shadows are reported. False when the loader refuses the
// archive or the file is no archive.
bool archiveList(const std::string& path, FILE* out, std::vector<std::string>* errors);
// Writes every entry the loader would serve below dir, each through a temporary file and a
// rename. Names that would leave dir (absolute, "..", empty or "." parts) are refused
// before anything is written.
bool archiveUnpack(const std::string& path, const std::string& dir,
                   std::vector<std::string>* errors);
