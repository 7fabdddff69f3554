// demotool tracks: the baked files of every bound variable as a sync tracker's document,
// and back. Start-up runs headless on the tree to learn the bindings (names, kinds and
// order, as the demo requests the tracks).
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/demotool/headless_run.h"
#include "app/demotool/tool.h"
#include "foundation/data.h"
#include "foundation/safe_write.h"
#include "runtime/baked.h"
#include "runtime/demo.h"
#include "vars/bind.h"
#include "vars/cvar.h"
#include "vars/sync_doc.h"
#include "vars/sync_fit.h"

namespace {
// The name is borrowed from the variable's channelName, so a Track is usable only as long as its
// variable.
struct Track {
  Cvar* var;
  int component;
  const char* name;
};

// Every bound variable's tracks, in binding order.
std::vector<Track> boundTracks() {
  std::vector<Track> out;
  for (int i = 0; i < CvarBoundCount(); i++) {
    Cvar* v = CvarBoundAt(i);
    // A variable has up to three components; an empty channel name marks one without a track.
    for (int j = 0; j < 3; j++)
      if (v->channelName[j][0]) out.push_back({v, j, v->channelName[j]});
  }
  return out;
}

// Replaces what *out held; on a read error it may be left with part of the file, so callers must
// heed the result.
bool readWhole(const char* path, std::string* out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  char buffer[65536];
  size_t got;
  out->clear();
  while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, got);
  const bool ok = !ferror(f);
  fclose(f);
  return ok;
}

int exportTracks(HeadlessRun* run, const char* out, int argc, char** argv) {
  int exitCode = 0;
  // Start-up has to come before boundTracks, which lists the bindings it makes; when it fails, its
  // own exit code is passed on.
  if (!headlessStart(run, argc, argv, &exitCode)) return exitCode;
  SyncDocument doc = {kBakedFrames, {}};
  int inexact = 0;
  // Static to keep a whole track's frames off the stack; each file read overwrites the one before.
  static int32_t values[kBakedFrames];
  for (const Track& t : boundTracks()) {
    char file[512];
    bakedFileName(t.var, t.component, file, sizeof file);
    const int32_t size = dataFileSize(file);
    if (size == 0) continue;  // not animated: the tracker starts the track empty
    if (!bakedReadFile(file, values)) {
      fprintf(stderr, "demotool tracks: %s has %d bytes, not %d; left out\n", dataFullPath(file), size,
              kBakedFileSize);
      continue;
    }
    bool exact = false;
    // The track goes into the document even when the fit is inexact; the flag only adds a warning
    // and changes the exit code.
    doc.tracks.push_back({t.name, syncFitKeys(values, kBakedFrames, &exact)});
    if (!exact) {
      inexact++;
      fprintf(stderr, "demotool tracks: %s holds values a key's single precision cannot give back\n",
              dataFullPath(file));
    }
  }
  const std::string text = syncDocWrite(doc);
  // Written once, after the loop over the tracks, so a document that cannot be saved ends with
  // code 1 and no summary.
  if (!safeWriteFile(out, text.data(), text.size())) {
    fprintf(stderr, "demotool tracks: cannot write %s\n", out);
    return 1;
  }
  size_t keys = 0;
  for (const SyncDocTrack& t : doc.tracks) keys += t.keys.size();
  printf("tracks export: %zu tracks, %zu keys -> %s\n", doc.tracks.size(), keys, out);
  // 1 here means that the document was written but some values will not come back exactly.
  return inexact ? 1 : 0;
}

int importTracks(HeadlessRun* run, const char* in, int argc, char** argv) {
  std::string text, error;
  // The document is read and parsed before start-up, so a bad file is reported without running the
  // demo's initialisation.
  if (!readWhole(in, &text)) {
    fprintf(stderr, "demotool tracks: cannot read %s\n", in);
    return 1;
  }
  SyncDocument doc;
  if (!syncDocParse(text.data(), text.size(), &doc, &error)) {
    fprintf(stderr, "demotool tracks: %s: %s\n", in, error.c_str());
    return 1;
  }
  int exitCode = 0;
  if (!headlessStart(run, argc, argv, &exitCode)) return exitCode;
  const std::vector<Track> bound = boundTracks();
  static int32_t values[kBakedFrames];
  int written = 0, failed = 0;
  for (SyncDocTrack& t : doc.tracks) {
    // The search runs to the end of the list, so with duplicate names the last binding is the
    // target.
    const Track* target = nullptr;
    for (const Track& b : bound)
      if (t.name == b.name) target = &b;
    // An unknown track is reported and skipped without counting as a failure, so it does not
    // change the exit code.
    if (!target) {
      fprintf(stderr, "demotool tracks: no bound variable has the track %s; left out\n", t.name.c_str());
      continue;
    }
    // Borrows the key array of t, which must stay unchanged until syncTrackBake has filled values.
    SyncTrack track = {t.keys.data(), (int32_t)t.keys.size(), (int32_t)t.keys.size()};
    syncTrackBake(&track, values);
    char file[512];
    bakedFileName(target->var, target->component, file, sizeof file);
    // bakedFileName gives a name inside the resource tree; dataFullPath turns it into the path to
    // write.
    if (syncWriteBakedFile(dataFullPath(file), values)) {
      written++;
    } else {
      failed++;
      fprintf(stderr, "demotool tracks: cannot write %s\n", dataFullPath(file));
    }
  }
  printf("tracks import: %s -> %d baked files\n", in, written);
  // A failed write does not stop the loop, so code 1 can go with other tracks already replaced on
  // disk.
  return failed ? 1 : 0;
}

int usage() {
  fprintf(stderr,
          "usage: demotool tracks export [--resource DIR] OUT.rocket\n"
          "       demotool tracks import IN.rocket [--resource DIR]\n");
  return 2;
}

// argv[1] picks the direction and the options start at argv[2]; a file name is required in both
// directions.
int runTracks(int argc, char** argv) {
  if (argc < 2) return usage();
  const bool exporting = strcmp(argv[1], "export") == 0;
  if (!exporting && strcmp(argv[1], "import") != 0) return usage();
  HeadlessRun run = {"tracks", "resource/", {}, false};
  const char* file = nullptr;
  for (int i = 2; i < argc; i++) {
    if (strcasecmp(argv[i], "-debug") == 0) continue;
    // Refused before headlessOption sees it, because that shared parser takes --set for the
    // commands that pin variables.
    if (strcmp(argv[i], "--set") == 0) return headlessFail(&run, "unknown option", argv[i]);
    // Negative means an error, positive that the option was used up and i moved past it, and 0
    // that it is not a shared option.
    int shared = headlessOption(&run, argc, argv, &i);
    if (shared < 0) return 2;
    if (shared > 0) continue;
    // Exactly one file name is accepted, and it cannot begin with a dash.
    if (argv[i][0] == '-' || file) return headlessFail(&run, "unexpected argument", argv[i]);
    file = argv[i];
  }
  if (!file) return usage();
  return exporting ? exportTracks(&run, file, argc, argv) : importTracks(&run, file, argc, argv);
}

ToolRegistrar tracksCommand(
    {"tracks",
     "tracks export [--resource DIR] OUT.rocket | tracks import IN.rocket [--resource DIR]",
     runTracks,
     "Writes the baked files of every bound variable as a sync tracker's document, and back.\n"
     "  export OUT.rocket   one track per animated component, named as the demo asks the\n"
     "                      tracker for it, with the step and linear keys that give back every\n"
     "                      stored integer; components without a baked file are left out\n"
     "  import IN.rocket    the baked file of each track whose name a bound variable has\n"
     "  --resource DIR      the resource tree (default resource/)\n"});
}  // namespace
