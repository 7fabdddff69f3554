/*
 * Packs a directory tree into one data archive, lists such an archive and unpacks it again. To
 * pack, archiveCollect walks the tree into a sorted item list, archiveLayout gives each item its
 * byte offset, and archiveWrite writes index and contents in that same order. The calls must come
 * in this sequence, and the list must not be reordered after the layout. Reading goes through the
 * demo's own loader, so list and unpack see the entries it accepts. Problems are appended as text
 * to the caller's error list, and several functions judge success by whether that list grew during
 * the call.
 */
#include "tools/archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "foundation/data.h"
#include "foundation/memory.h"
#include "foundation/safe_write.h"

namespace {
// Files the demo writes into its tree at run time: never part of a release.
struct StatePattern {
  const char* pattern;
  bool anyDepth;  // else only directly below the tree
};
// With anyDepth false the match needs a path without a slash: ui_state.ini at the top is left out,
// while sub/ui_state.ini is packed.
constexpr StatePattern kStateFiles[] = {
    {"ui_state.ini", false},
    {"frame[0-9][0-9][0-9][0-9]*.png", false},
    {"*.tmp-[0-9]*-[0-9]*", true},  // a safe write that was cut off
};

constexpr size_t kCopyChunk = 1 << 16;

// The cast to unsigned char matters because tolower is undefined for negative values, which bytes
// above 127 become where char is signed.
std::string lower(const std::string& s) {
  std::string l = s;
  for (char& c : l) c = (char)tolower((unsigned char)c);
  return l;
}

std::string describe(const char* what, const std::string& name, int error) {
  return std::string(what) + " " + name + ": " + strerror(error);
}

bool isStateFile(const std::string& rel, const std::string& name) {
  bool top = rel.find('/') == std::string::npos;
  for (const StatePattern& p : kStateFiles)
    if ((top || p.anyDepth) && fnmatch(p.pattern, name.c_str(), 0) == 0) return true;
  return false;
}

bool isExcluded(const std::vector<std::string>& patterns, const std::string& rel,
                const std::string& name) {
  for (std::string p : patterns) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    bool whole = p.find('/') != std::string::npos;
    if (fnmatch(p.c_str(), whole ? rel.c_str() : name.c_str(), whole ? FNM_PATHNAME : 0) == 0)
      return true;
  }
  return false;
}

// Opens a regular file for reading without blocking on a FIFO that took its place.
FILE* openRegular(const std::string& path, int* error) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  // The check is made on the open descriptor, so the file tested is the very file that will be
  // read, even if the path is replaced meanwhile. Something that is not a regular file is reported
  // as EINVAL.
  struct stat st;
  int statError = fstat(fd, &st) == 0 ? 0 : errno;
  if (statError || !S_ISREG(st.st_mode)) {
    *error = statError ? statError : EINVAL;
    close(fd);
    return nullptr;
  }
  // From here the stream owns the descriptor and the caller closes both with fclose; if fdopen
  // fails, the descriptor is still ours to close.
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    *error = errno;
    close(fd);
  }
  return f;
}

// State shared by the whole recursion. The pointers refer to the caller's objects, and skip holds
// valid data only while hasSkip is true.
struct Walk {
  std::string root;
  const std::vector<std::string>* excludes;
  struct stat skip;
  bool hasSkip;
  std::vector<std::pair<dev_t, ino_t>> open;  // directories on the way down (symlink loops)
  std::vector<ArchiveItem>* items;
  std::vector<std::string>* errors;
};

// rel is empty for the root and otherwise ends in a slash, so names can be appended directly. A
// problem is recorded and the walk goes on, so one run reports as many as it can.
void walkDirectory(Walk* w, const std::string& rel) {
  std::string dirPath = w->root + rel;
  DIR* d = opendir(dirPath.c_str());
  if (!d) {
    w->errors->push_back(describe("cannot read directory", rel.empty() ? w->root : rel, errno));
    return;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  // The directory is closed before the recursion starts, so a deep tree does not hold one
  // descriptor per level.
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string r = rel + name;
    std::string full = w->root + r;
    // Exclusion comes before stat, so an excluded directory is not entered and an excluded
    // dangling link causes no error.
    if (isExcluded(*w->excludes, r, name)) continue;
    struct stat st;
    if (stat(full.c_str(), &st) != 0) {
      w->errors->push_back(describe("cannot read", r, errno));
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      std::pair<dev_t, ino_t> id(st.st_dev, st.st_ino);
      // stat follows symbolic links, so a link to a parent would recurse without end. Only
      // directories on the current path are compared: two sibling links to one folder are both
      // walked, but a link back to an ancestor is an error.
      if (std::find(w->open.begin(), w->open.end(), id) != w->open.end()) {
        w->errors->push_back("directory loop at " + r);
        continue;
      }
      w->open.push_back(id);
      walkDirectory(w, r + "/");
      w->open.pop_back();
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      w->errors->push_back("not a regular file: " + r);
      continue;
    }
    if (isStateFile(r, name)) continue;
    // Comparing device and inode recognises the skipped file under another spelling of its path or
    // through a link.
    if (w->hasSkip && st.st_dev == w->skip.st_dev && st.st_ino == w->skip.st_ino) continue;
    int error = 0;
    // A trial open, so that an unreadable file is reported while collecting and not halfway
    // through writing the archive.
    FILE* f = openRegular(full, &error);
    if (!f) {
      w->errors->push_back(describe("cannot read", r, error));
      continue;
    }
    fclose(f);
    // The null data pointer tells archiveWrite to copy from the path. The size noted here is the
    // one copyFile later holds the file to.
    w->items->push_back({r, full, nullptr, (int64_t)st.st_size, 0});
  }
}

// Copies exactly item.size bytes of the item's file; a file that changed since it was
// listed is an error rather than a silently wrong entry.
bool copyFile(FILE* out, const ArchiveItem& item, std::vector<std::string>* errors) {
  int error = 0;
  FILE* in = openRegular(item.path, &error);
  if (!in) {
    errors->push_back(describe("cannot read", item.name, error));
    return false;
  }
  static uint8_t buffer[kCopyChunk];
  int64_t left = item.size;
  bool ok = true;
  while (left > 0 && ok) {
    // A 150000-byte item is read as 65536, 65536 and 18928 bytes; an empty item skips the loop.
    size_t want = (size_t)std::min<int64_t>(left, (int64_t)kCopyChunk);
    size_t got = fread(buffer, 1, want, in);
    ok = got == want && fwrite(buffer, 1, got, out) == got;
    left -= (int64_t)got;
  }
  bool changed = left > 0 || fgetc(in) != EOF;
  fclose(in);
  if (changed) errors->push_back(item.name + " changed while it was packed");
  return ok && !changed;
}

// Stores the low 32 bits of the value, through g_endian, which endianInit must have set up first.
void putWord(std::vector<uint8_t>* bytes, size_t at, int64_t value) {
  g_endian.writeInt32(bytes->data() + at, (int32_t)value);
}
}  // namespace

bool archiveCheckNames(const std::vector<ArchiveItem>& items, std::vector<std::string>* errors) {
  size_t before = errors->size();
  std::map<std::string, std::string> seen;
  for (const ArchiveItem& item : items) {
    if (item.name.empty() || item.name.find('\0') != std::string::npos) {
      errors->push_back("a name the archive cannot hold: \"" + item.name + "\"");
      continue;
    }
    if (item.name.size() > (size_t)kArchiveNameMax) {
      errors->push_back("name longer than " + std::to_string(kArchiveNameMax) + " bytes (" +
                        std::to_string(item.name.size()) + "): " + item.name);
      continue;
    }
    // The key is the lowercase name and the value the first spelling seen, so Data/A.png followed
    // by data/a.png reports both spellings. Names rejected above do not enter the map.
    auto [at, fresh] = seen.emplace(lower(item.name), item.name);
    if (!fresh)
      errors->push_back(at->second + " and " + item.name +
                        " differ only in letter case; the demo would only find the first");
  }
  return errors->size() == before;
}

bool archiveCollect(const std::string& dir, const std::vector<std::string>& excludes,
                    const std::string& skipPath, std::vector<ArchiveItem>* items,
                    std::vector<std::string>* errors) {
  size_t before = errors->size();
  Walk w;
  w.root = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  w.excludes = &excludes;
  // If the path to skip does not exist yet there is nothing to leave out, and the failed stat
  // simply turns the check off.
  w.hasSkip = !skipPath.empty() && stat(skipPath.c_str(), &w.skip) == 0;
  w.items = items;
  w.errors = errors;
  struct stat st;
  if (stat(w.root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    errors->push_back("not a directory: " + dir);
    return false;
  }
  // The root counts as open too, so a link back to it is caught as a loop.
  w.open.push_back({st.st_dev, st.st_ino});
  walkDirectory(&w, "");
  // The walk sorts only within a directory: it visits folder a before a.txt and yields a/x, a.txt.
  // By full name the dot sorts before the slash, giving a.txt, a/x.
  std::sort(items->begin(), items->end(),
            [](const ArchiveItem& a, const ArchiveItem& b) { return a.name < b.name; });
  archiveCheckNames(*items, errors);
  return errors->size() == before;
}

bool archiveLayout(std::vector<ArchiveItem>* items, std::vector<std::string>* errors) {
  if (items->empty()) {
    errors->push_back("nothing to pack (an archive holds at least one file)");
    return false;
  }
  size_t before = errors->size();
  // Contents start right after the 8-byte header and the index, without padding. If that point is
  // B, items of 100 and 50 bytes start at B and B + 100.
  int64_t offset = 8 + (int64_t)kArchiveIndexEntry * (int64_t)items->size();
  for (ArchiveItem& item : *items) {
    item.offset = offset;
    if (item.size > kArchiveLimit)
      errors->push_back(item.name + " is " + std::to_string(item.size) +
                        " bytes, more than the archive's limit of " + std::to_string(kArchiveLimit));
    else if (offset > kArchiveLimit)
      errors->push_back(item.name + " would start at byte " + std::to_string(offset) +
                        ", past the archive's limit of " + std::to_string(kArchiveLimit));
    offset += item.size;
  }
  return errors->size() == before;
}

// Relies on archiveCheckNames and archiveLayout having passed: names are copied into the index
// without a length check, and offsets are written as given.
bool archiveWrite(const std::string& path, const std::vector<ArchiveItem>& items,
                  std::vector<std::string>* errors) {
  endianInit();
  size_t indexEnd = 8 + (size_t)kArchiveIndexEntry * items.size();
  std::vector<uint8_t> head(indexEnd, 0);
  memcpy(head.data(), "DATA", 4);
  for (size_t i = 0; i < items.size(); i++) {
    size_t e = 8 + (size_t)kArchiveIndexEntry * i;
    // The first word is 1 while another entry follows and 0 in the last: three items get 1, 1, 0.
    // The word after it and the bytes behind the name keep the zeros the buffer began with.
    putWord(&head, e, i + 1 < items.size() ? 1 : 0);
    memcpy(head.data() + e + 8, items[i].name.data(), items[i].name.size());
    putWord(&head, e + 264, items[i].size);
    putWord(&head, e + 268, items[i].offset);
  }
  SafeFile out;
  if (!safeOpen(&out, path.c_str())) {
    errors->push_back(describe("cannot create", path, errno));
    return false;
  }
  bool ok = fwrite(head.data(), 1, head.size(), out.file) == head.size();
  // Each item must supply exactly its listed size, or the offsets of those after it would be
  // wrong; the first failure ends the loop and the output is aborted.
  for (size_t i = 0; i < items.size() && ok; i++) {
    const ArchiveItem& item = items[i];
    if (item.data)
      ok = fwrite(item.data, 1, (size_t)item.size, out.file) == (size_t)item.size;
    else
      ok = copyFile(out.file, item, errors);
  }
  if (!ok) {
    safeAbort(&out);
    errors->push_back("cannot write " + path + ", nothing was replaced");
    return false;
  }
  if (!safeCommit(&out)) {
    errors->push_back("cannot write " + path + ", nothing was replaced");
    return false;
  }
  return true;
}

namespace {
// The loader traces every index entry through the located log, which without "-debug"
// prints one empty line per entry: it runs with standard output caught, and only the
// lines that say something are passed on.
DataArchive* openQuietly(const char* path) {
  // Flushing before the switch sends earlier output to the real stdout; the flush after loading
  // pushes the loader's buffered text into the temporary file before stdout is restored.
  fflush(stdout);
  FILE* caught = tmpfile();
  int saved = caught ? dup(1) : -1;
  if (saved < 0) {
    if (caught) fclose(caught);
    return dataOpenArchive(path);
  }
  dup2(fileno(caught), 1);
  DataArchive* archive = dataOpenArchive(path);
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  rewind(caught);
  char line[4096];
  while (fgets(line, sizeof line, caught))
    if (line[0] != '\n') fputs(line, stdout);
  fclose(caught);
  return archive;
}

// Opens the archive the way the demo does; null with the reason in *errors.
DataArchive* openForReading(const std::string& path, std::vector<std::string>* errors) {
  endianInit();
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    errors->push_back(describe("cannot open", path, errno));
    return nullptr;
  }
  uint8_t head[8];
  bool magic = fread(head, 1, 8, f) == 8 && dataIsArchiveMagic(head);
  fclose(f);
  if (!magic) {
    errors->push_back(path + " is no data archive (it does not start with DATA)");
    return nullptr;
  }
  DataArchive* archive = openQuietly(path.c_str());
  if (!archive) errors->push_back(path + " is refused by the loader");
  return archive;
}

// The loader serves the first entry of a name; later ones are never read.
bool shadowed(std::set<std::string>* seen, const DataEntry* e) {
  // The call also records the name, so it must be made once per entry, in archive order.
  return !seen->insert(e->name).second;
}

// Accepts a/b.txt; refuses /a, a//b, a/ and a/../b, since each part between slashes must be
// non-empty and neither . nor .. itself.
bool safeRelativeName(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  size_t start = 0;
  for (;;) {
    size_t slash = name.find('/', start);
    std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

}  // namespace

bool archiveList(const std::string& path, FILE* out, std::vector<std::string>* errors) {
  DataArchive* archive = openForReading(path, errors);
  if (!archive) return false;
  std::set<std::string> seen;
  int count = 0;
  int64_t bytes = 0;
  fprintf(out, "%10s %10s  %s\n", "size", "offset", "name");
  for (const DataEntry* e = archive->entries; e; e = e->next) {
    fprintf(out, "%10d %10d  %s\n", e->size, e->offset, e->storedName);
    // A shadowed entry adds a message but the function still returns true, so callers must look at
    // the error list as well.
    if (shadowed(&seen, e))
      errors->push_back(std::string(e->storedName) + " is never read: an earlier entry has its name");
    count++;
    bytes += e->size;
  }
  fprintf(out, "%d entries, %lld bytes of data\n", count, (long long)bytes);
  dataCloseArchive(archive);
  return true;
}

bool archiveUnpack(const std::string& path, const std::string& dir,
                   std::vector<std::string>* errors) {
  DataArchive* archive = openForReading(path, errors);
  if (!archive) return false;
  size_t before = errors->size();
  for (const DataEntry* e = archive->entries; e; e = e->next)
    if (!safeRelativeName(e->storedName))
      errors->push_back(std::string("refused a name that would leave the folder: ") + e->storedName);
  std::string root = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  std::set<std::string> seen;
  // A name refused in the pass above keeps this loop from starting, so nothing is written. A
  // failed write stops it, leaving the files already unpacked in place.
  for (const DataEntry* e = archive->entries; e && errors->size() == before; e = e->next) {
    if (shadowed(&seen, e)) continue;
    std::string target = root + e->storedName;
    uint8_t* data = dataLoadEntry(e);
    bool ok = data && safeMakeParents(target.c_str()) && safeWriteFile(target.c_str(), data, (size_t)e->size);
    free(data);
    if (!ok) errors->push_back(describe("cannot write", target, errno));
  }
  dataCloseArchive(archive);
  return errors->size() == before;
}
