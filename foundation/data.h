// Asset access by relative name: the data archive "demo.dat" first, then the tree below
// the base path.
#pragma once

#include <cstdint>
#include <cstdio>

struct DataArchive;

struct DataEntry {
  DataEntry* next;
  DataArchive* archive;
  char* name;        // lower case, as requests are matched
  char* storedName;  // as the index holds it
  int32_t size;
  int32_t offset;
};

struct DataArchive {
  DataArchive* next;
  FILE* file;
  DataEntry* entries;
};

struct DataStream {
  int32_t onDisk;
  DataArchive* archive;
  DataEntry* entry;
  FILE* file;
  int32_t position;
  uint8_t* buffer;
  int32_t bufferPos;
  int32_t bufferCapacity;
  int32_t bufferFill;
};

struct DataStatInfo {
  int64_t mtime;
  int32_t size;
  int32_t isDirectory;
  int64_t mtimeNs;  // the modification time in nanoseconds since the epoch
  uint64_t inode;   // a file replaced by a rename has another
};

constexpr int32_t kDataStreamBuffer = 32762;
// No asset is read whole or streamed above this size (the largest real one is a few MB): a
// huge file would hold start-up for minutes with the window deaf to Escape.
constexpr int64_t kDataMaxAssetBytes = 64 << 20;

void dataSetBasePath(const char* path);
const char* dataBasePath();
char* dataFullPath(const char* name);

// The magic test of the archive's first four bytes: D, A, T and the second byte again.
bool dataIsArchiveMagic(const uint8_t head[4]);
DataArchive* dataOpen();
// Opens an archive file of the same layout from any path (dataOpen uses "demo.dat").
DataArchive* dataOpenArchive(const char* path);
// Forgets every open archive (tests and tools that load more than one tree).
void dataCloseAll();
// Closes one archive and takes it out of the list.
void dataCloseArchive(DataArchive* archive);
DataEntry* dataFind(const char* name);

uint8_t* dataLoadFile(const char* name);
// The same, with the number of bytes read (a file that shrank meanwhile reads short); the
// buffer holds 4 zero bytes after them.
uint8_t* dataLoadFileSized(const char* name, int32_t* size);
// One archive entry's data, loaded as dataLoadFile loads it (size + 4 bytes, zero-ended).
uint8_t* dataLoadEntry(const DataEntry* entry);
int32_t dataFileSize(const char* name);

// An asset opened once, its size known before it is read: for a loader that checks the size
// first (dataFileSize and then dataLoadFile open the file twice).
struct DataAsset {
  DataEntry* entry;  // the archive entry, or null
  FILE* file;        // the disk file, or null
  int32_t size;      // what dataFileSize gives: 0 when missing
};
// False (size 0) when the asset is neither an archive entry nor a regular file that opens.
bool dataAssetOpen(const char* name, DataAsset* asset);
// Reads it whole as dataLoadFileSized does (name for the refusal's line) and closes it.
uint8_t* dataAssetLoad(DataAsset* asset, const char* name, int32_t* read);
void dataAssetClose(DataAsset* asset);

DataStream* dataStreamOpen(const char* name);
int dataStreamReadByte(DataStream* stream, uint8_t* destination);
char* dataStreamReadLine(DataStream* stream, char* buffer, int max);
void dataStreamClose(DataStream* stream);

int dataStat(const char* name, DataStatInfo* out);

// Whether the asset is an archive entry or a regular file below the base path.
bool dataExists(const char* name);
// Opens a file for binary reading only when it is a regular file (a directory reads
// nothing, a FIFO or a device may block or never end); *size, when asked, is its length.
FILE* dataOpenRegularFile(const char* path, int64_t* size);
// True, after a located-log line under the caller's name, when size is above the bound.
bool dataRefuseLarge(const char* function, int line, const char* name, int64_t size);

const char* pathFileName(const char* path);
char* pathReplaceExtension(const char* path, const char* extension);
