/*
 * Finds assets by name in the open archives first and then on disk below the base path, and
 * delivers them as whole buffers or as streams. Lookups in archives go through dataFind, which
 * walks g_archives in the order the archives were opened. Whole-file loads by name pass through
 * dataAssetOpen and dataAssetLoad, while streams choose their source the same way and then read
 * piece by piece. Entries belong to their archive, so closing it invalidates the entries, assets
 * and streams that refer to it.
 */
#include "foundation/data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "foundation/log.h"
#include "foundation/memory.h"

namespace {
// Joined to names without a separator, so it has to end in one.
char g_basePath[1025] = "assets/";
// One buffer shared by all dataFullPath calls: each call overwrites the previous result.
char g_fullPath[1025];
DataArchive* g_archives = nullptr;

// A continuation word at 0, the name at 8 (256 bytes), the size at 264 and the offset at 268,
// which ends at 272.
constexpr int kIndexEntry = 272;

char* lowerCopy(const char* s) {
  char* c = strdup(s);
  for (char* p = c; *p; p++) *p = (char)tolower((unsigned char)*p);
  return c;
}

// Does not unlink the archive from g_archives, so it also serves for one whose index is still
// being read.
void archiveFree(DataArchive* a) {
  DataEntry* e = a->entries;
  while (e) {
    DataEntry* next = e->next;
    free(e->name);
    free(e->storedName);
    free(e);
    e = next;
  }
  if (a->file) fclose(a->file);
  free(a);
}

// Opens base path + name for binary reading, only when it is a regular file.
FILE* openAsset(const char* name, int64_t* size) {
  return dataOpenRegularFile(dataFullPath(name), size);
}

// Length of an open file; a directory or other non-regular file counts as empty.
long fileLength(FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  // A length of -1 makes dataOpenArchive reject the first entry, since no offset plus size can fit
  // within it.
  if (fseek(f, 0, SEEK_END) != 0) return -1;
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  return n;
}
}  // namespace

FILE* dataOpenRegularFile(const char* path, int64_t* size) {
  // Opened without waiting, so that a FIFO cannot block before it is seen for what it is.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, 0);  // O_NONBLOCK was the only status flag given
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    // The descriptor belongs to the FILE only once fdopen succeeds; until then it has to be closed
    // here.
    close(fd);
    return nullptr;
  }
  if (size) *size = (int64_t)st.st_size;
  return f;
}

bool dataRefuseLarge(const char* function, int line, const char* name, int64_t size) {
  // The bound itself is allowed: 67108864 bytes pass and one more is refused.
  if (size <= kDataMaxAssetBytes) return false;
  LOG_AT_SITE(function, line, "Refused <%s>: %lld bytes, more than the %lld an asset may have\n",
              name, (long long)size, (long long)kDataMaxAssetBytes);
  return true;
}

void dataSetBasePath(const char* path) {
  snprintf(g_basePath, sizeof g_basePath, "%.1024s", path);
  LOG_AT_SITE("dataSetBasePath", 843, "New base path for assets:<%s>\n", g_basePath);
}

const char* dataBasePath() { return g_basePath; }

char* dataFullPath(const char* name) {
  snprintf(g_fullPath, sizeof g_fullPath, "%s%s", g_basePath, name);
  return g_fullPath;
}

bool dataIsArchiveMagic(const uint8_t head[4]) {
  return head[0] == 'D' && head[1] == 'A' && head[2] == 'T' && head[3] == head[1];
}

DataArchive* dataOpen() { return dataOpenArchive("demo.dat"); }

DataArchive* dataOpenArchive(const char* path) {
  FILE* f = dataOpenRegularFile(path, nullptr);
  if (!f) return nullptr;
  uint8_t head[8];
  if (fread(head, 1, 8, f) != 8 || !dataIsArchiveMagic(head)) {
    fclose(f);
    return nullptr;
  }
  long fileSize = fileLength(f);
  // fileLength rewinds to the start, so the eight header bytes have to be skipped again.
  fseek(f, 8, SEEK_SET);
  DataArchive* archive = (DataArchive*)calloc(1, sizeof(DataArchive));
  if (!archive) {
    fclose(f);
    return nullptr;
  }
  archive->file = f;
  DataEntry* last = nullptr;
  // The index has no entry count. An entry whose first word is zero is the last one, and it is
  // itself kept.
  for (int index = 0;; index++) {
    DataEntry* e = (DataEntry*)calloc(1, sizeof(DataEntry));
    if (!e) {
      archiveFree(archive);
      return nullptr;
    }
    uint8_t raw[kIndexEntry];
    bool whole = fread(raw, 1, kIndexEntry, f) == (size_t)kIndexEntry;
    const char* name = (const char*)raw + 8;
    // The terminator must lie within the 256-byte name field, or strdup would run on into the size
    // and beyond.
    bool terminated = whole && memchr(name, 0, 256) != nullptr;
    e->size = whole ? g_endian.readInt32(raw + 264) : 0;
    e->offset = whole ? g_endian.readInt32(raw + 268) : 0;
    // A cut-short index, an unterminated name or data outside the file would make later
    // loads read garbage or past the end: the archive is not used at all.
    if (!whole || !terminated || e->size < 0 || e->offset < 0 ||
        (long)e->offset + (long)e->size > fileSize) {
      logPrint("[DATA]: Malformed archive %s at index entry %d, archive ignored\n", path, index);
      // Not linked into the archive yet, so archiveFree would not reach it.
      free(e);
      archiveFree(archive);
      return nullptr;
    }
    e->archive = archive;
    e->name = strdup(name);
    e->storedName = strdup(name);
    LOG_AT_SITE("dataOpen", __LINE__, "index: <%s> : %d, %d\n", e->name, e->size, e->offset);
    for (char* p = e->name; *p; p++) *p = (char)tolower((unsigned char)*p);
    // Appending keeps the index order, so of two entries with the same name dataFind returns the
    // earlier.
    if (last) last->next = e; else archive->entries = e;
    last = e;
    if (g_endian.read32(raw) == 0) break;
  }
  // A new archive goes to the end: for a name held by several, the one opened first wins.
  DataArchive** tail = &g_archives;
  while (*tail) tail = &(*tail)->next;
  *tail = archive;
  return archive;
}

void dataCloseAll() {
  while (g_archives) {
    DataArchive* next = g_archives->next;
    archiveFree(g_archives);
    g_archives = next;
  }
}

void dataCloseArchive(DataArchive* archive) {
  // An archive that is not in the list is left alone, neither closed nor freed.
  for (DataArchive** link = &g_archives; *link; link = &(*link)->next)
    if (*link == archive) {
      *link = archive->next;
      archiveFree(archive);
      return;
    }
}

// The result points into the archive and is not the caller's to free. Null means no open archive
// has the name.
DataEntry* dataFind(const char* name) {
  if (!g_archives) return nullptr;
  char* copy = lowerCopy(name);
  const char* key = copy;
  // The copy is already lower case, so the prefix matches in any case: "PROGDIR:Foo.iff" looks up
  // "foo.iff". The bare prefix, exactly 8 characters, is kept as it is.
  if (strlen(copy) > 8 && strncmp(copy, "progdir:", 8) == 0) key = copy + 8;
  DataEntry* found = nullptr;
  for (DataArchive* a = g_archives; a && !found; a = a->next)
    for (DataEntry* e = a->entries; e; e = e->next)
      if (strcmp(e->name, key) == 0) {
        found = e;
        break;
      }
  free(copy);
  return found;
}

uint8_t* dataLoadEntry(const DataEntry* e) {
  // Zero-filled with four spare bytes, so text is terminated and a short read leaves zeros at the
  // end.
  uint8_t* buffer = (uint8_t*)calloc((size_t)e->size + 4, 1);
  if (!buffer) {
    logPrint("[DATA]: Failed to allocate memory for file:%s (%d)\n", e->name, e->size);
    return nullptr;
  }
  // The archive's entries and streams share one FILE, so its position is unknown until it is set
  // here.
  fseek(e->archive->file, e->offset, SEEK_SET);
  size_t got = fread(buffer, 1, (size_t)e->size, e->archive->file);
  (void)got;
  return buffer;
}

uint8_t* dataLoadFile(const char* name) {
  int32_t size;
  return dataLoadFileSized(name, &size);
}

uint8_t* dataLoadFileSized(const char* name, int32_t* read) {
  DataAsset asset;
  if (!dataAssetOpen(name, &asset)) {
    *read = 0;
    return nullptr;
  }
  return dataAssetLoad(&asset, name, read);
}

bool dataExists(const char* name) {
  if (dataFind(name)) return true;
  struct stat st;
  return stat(dataFullPath(name), &st) == 0 && S_ISREG(st.st_mode);
}

int32_t dataFileSize(const char* name) {
  DataAsset asset;
  // The result can be ignored because a failed open leaves the size 0, and closing does not clear
  // it.
  dataAssetOpen(name, &asset);
  dataAssetClose(&asset);
  return asset.size;
}

bool dataAssetOpen(const char* name, DataAsset* asset) {
  *asset = {nullptr, nullptr, 0};
  if (DataEntry* e = dataFind(name)) {
    asset->entry = e;
    asset->size = e->size;
    return true;
  }
  int64_t size = 0;
  asset->file = openAsset(name, &size);
  if (!asset->file) return false;
  // A length beyond 32 bits is reported as 0 instead of wrapping. The file stays open, and
  // dataAssetLoad measures it again and applies the size bound.
  asset->size = size > 0x7fffffffL ? 0 : (int32_t)size;
  return true;
}

// Refusals report the reader's public name, whichever of the loaders was called.
uint8_t* dataAssetLoad(DataAsset* asset, const char* name, int32_t* read) {
  *read = 0;
  uint8_t* buffer = nullptr;
  if (DataEntry* e = asset->entry) {
    if (!dataRefuseLarge("dataLoadFile", __LINE__, name, e->size)) buffer = dataLoadEntry(e);
    if (buffer) *read = e->size;
  } else if (FILE* f = asset->file) {
    // The length as the file is now: it may have grown or shrunk since it was opened.
    struct stat st;
    const int64_t size = fstat(fileno(f), &st) == 0 ? (int64_t)st.st_size : 0;
    if (!dataRefuseLarge("dataLoadFile", __LINE__, name, size)) {
      buffer = (uint8_t*)calloc((size_t)size + 4, 1);
      if (buffer) *read = (int32_t)fread(buffer, 1, (size_t)size, f);
    }
  }
  // Runs after a refusal or a failed allocation as well. The pointers are cleared, so a further
  // dataAssetClose does nothing.
  dataAssetClose(asset);
  return buffer;
}

void dataAssetClose(DataAsset* asset) {
  if (asset->file) fclose(asset->file);
  asset->file = nullptr;
  // Only dropped, not freed: the archive owns the entry.
  asset->entry = nullptr;
}

DataStream* dataStreamOpen(const char* name) {
  if (DataEntry* e = dataFind(name)) {
    if (dataRefuseLarge(__func__, __LINE__, name, e->size)) return nullptr;
    DataStream* s = (DataStream*)calloc(1, sizeof(DataStream));
    if (!s) return nullptr;
    // Only archive streams need their own buffer and position, because the FILE beneath them is
    // shared; disk streams use stdio's buffering on a FILE of their own.
    s->buffer = (uint8_t*)malloc(kDataStreamBuffer);
    if (!s->buffer) {
      free(s);
      return nullptr;
    }
    s->onDisk = 0;
    s->entry = e;
    s->archive = e->archive;
    s->bufferCapacity = kDataStreamBuffer;
    return s;
  }
  int64_t size = 0;
  FILE* f = openAsset(name, &size);
  if (!f) return nullptr;
  if (dataRefuseLarge(__func__, __LINE__, name, size)) {
    fclose(f);
    return nullptr;
  }
  DataStream* s = (DataStream*)calloc(1, sizeof(DataStream));
  if (!s) {
    fclose(f);
    return nullptr;
  }
  s->onDisk = 1;
  s->file = f;
  return s;
}

int dataStreamReadByte(DataStream* s, uint8_t* destination) {
  if (s->onDisk) {
    int c = fgetc(s->file);
    if (c == EOF) return 0;
    *destination = (uint8_t)c;
    return 1;
  }
  // A refill delivers nothing itself; the next pass hands out its first byte.
  for (;;) {
    if (s->bufferPos < s->bufferFill) {
      *destination = s->buffer[s->bufferPos++];
      return 1;
    }
    // A 40000-byte entry is read as 32762 bytes and then 7238, so a refill never runs into the
    // data of a neighbouring entry.
    int32_t k = s->entry->size - s->position;
    if (k > s->bufferCapacity) k = s->bufferCapacity;
    size_t got = 0;
    if (k > 0) {
      // Other readers may have moved the shared file since the last refill.
      fseek(s->archive->file, (long)s->entry->offset + s->position, SEEK_SET);
      got = fread(s->buffer, 1, (size_t)k, s->archive->file);
      s->position += (int32_t)got;
      s->bufferFill = (int32_t)got;
      s->bufferPos = 0;
    }
    // Covers both the end of the entry and a failed read.
    if (got == 0) return 0;
  }
}

// Writes up to max characters and then a zero, so the buffer needs max + 1 bytes. The newline is
// kept, and a longer line continues in the next call. A last line without a newline is still
// returned; null comes only when no byte was left.
char* dataStreamReadLine(DataStream* s, char* buffer, int max) {
  int n = 0;
  uint8_t c;
  while (n < max) {
    if (!dataStreamReadByte(s, &c)) {
      buffer[n] = 0;
      return n > 0 ? buffer : nullptr;
    }
    buffer[n++] = (char)c;
    if (c == '\n') break;
  }
  buffer[n] = 0;
  return buffer;
}

void dataStreamClose(DataStream* s) {
  if (!s) return;
  // Null for a disk stream. The archive and its file stay open for other users.
  free(s->buffer);
  if (s->onDisk && s->file) fclose(s->file);
  free(s);
}

// A result of 0 leaves *out untouched. Directories count as found here, unlike in dataExists.
int dataStat(const char* name, DataStatInfo* out) {
  char* full = dataFullPath(name);
  char path[1025];
  snprintf(path, sizeof path, "%s", full);
  if (dataFind(path)) return 0;
  struct stat st;
  if (stat(path, &st) != 0) return 0;
  out->mtime = (int64_t)st.st_mtime;
  out->size = (int32_t)st.st_size;
  out->isDirectory = S_ISDIR(st.st_mode) ? 1 : 0;
  out->mtimeNs = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
  out->inode = (uint64_t)st.st_ino;
  return 1;
}

const char* pathFileName(const char* path) {
  // A backslash counts only when the path has no forward slash. The result points into the
  // argument, and is empty when the path ends in the separator.
  if (const char* slash = strrchr(path, '/')) return slash + 1;
  if (const char* back = strrchr(path, '\\')) return back + 1;
  return path;
}

char* pathReplaceExtension(const char* path, const char* extension) {
  const char* dot = strrchr(path, '.');
  size_t stem = dot ? (size_t)(dot - path) : strlen(path);
  // Counts the dot along with the extension: "a.lbm" with "iff" has stem 1 and extra 4, so 6 bytes
  // hold "a.iff" and its zero. A null extension drops the dot too. The caller frees the result.
  size_t extra = extension ? strlen(extension) + 1 : 0;
  char* out = (char*)malloc(stem + extra + 1);
  memcpy(out, path, stem);
  if (extension) {
    out[stem] = '.';
    memcpy(out + stem + 1, extension, extra - 1);
  }
  out[stem + extra] = 0;
  return out;
}
