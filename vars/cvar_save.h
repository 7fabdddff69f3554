// Writing tweaked values back into the variable files, on request only (the console's
// `save`). Start-up takes a snapshot after reading the files; a file is written when the
// values it would hold differ from that snapshot (or from its last save), in the form the
// reader takes, through a temporary file and a rename.
//
// What a file holds: every variable that file set last (`source`), plus a variable no file
// has set once it was changed, which goes to the file its set-up added (`home`). A driven
// variable (vars/hold.h) contributes the value its file gave it unless it is held at a
// value set by hand, so the baked playback never ends up in a file.
#pragma once

struct Cvar;

// Takes the snapshot; start-up calls it after its last CvarLoad.
void CvarSnapshotFiles();
// A variable's values become its snapshot (a reload took them from its file).
void CvarSnapshotVar(const Cvar* cvar);
// Whether the file of the slot would be written now.
bool CvarFileChanged(int slot);
// Writes the file of the slot below the base path; false (and the previous file kept)
// when it cannot be written. Afterwards its values are the new snapshot.
bool CvarSaveFile(int slot);
