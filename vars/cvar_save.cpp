/*
 * Compares the variables' present values with a snapshot of what the files hold, and rewrites a
 * file from its member variables when asked. The snapshot has to be taken first, since the other
 * calls find their variables in it; a save moves it forward only once the commit has succeeded.
 */
#include "vars/cvar_save.h"

#include <cstring>
#include <vector>

#include "foundation/data.h"
#include "foundation/safe_write.h"
#include "vars/cvar.h"
#include "vars/hold.h"

namespace {
struct Values {
  float value;
  float comp[4];
};

struct Snapshot {
  Cvar* var;
  Values saved;  // as the files hold it
};
std::vector<Snapshot> g_snapshot;

Values current(const Cvar* v) {
  Values out{v->value, {v->comp[0], v->comp[1], v->comp[2], v->comp[3]}};
  return out;
}

// The values the variable's file should hold now.
Values fileValues(const Snapshot& s) {
  return CvarDriven(s.var) && !CvarHeld(s.var) ? s.saved : current(s.var);
}

// A bitwise compare of five floats, which leave no padding; 0 and -0 count as different.
bool differs(const Values& a, const Values& b) { return memcmp(&a, &b, sizeof a) != 0; }

int homeSlot(const Cvar* v) {
  return v->home >= 0 && v->home < CvarFileCount() ? v->home : 0;
}

bool inFile(const Snapshot& s, int slot) {
  if (s.var->source == slot) return true;
  // With source -1, an unchanged variable stays out of its home file; once changed from 0 to 1 it
  // joins.
  return s.var->source < 0 && homeSlot(s.var) == slot && differs(fileValues(s), s.saved);
}
}  // namespace

void CvarSnapshotFiles() {
  g_snapshot.clear();
  for (Cvar* v = CvarFirst(); v; v = v->next) g_snapshot.push_back({v, current(v)});
}

void CvarSnapshotVar(const Cvar* v) {
  for (Snapshot& s : g_snapshot)
    if (s.var == v) s.saved = current(v);
}

bool CvarFileChanged(int slot) {
  for (const Snapshot& s : g_snapshot)
    if (inFile(s, slot) && differs(fileValues(s), s.saved)) return true;
  return false;
}

bool CvarSaveFile(int slot) {
  const char* name = CvarFileName(slot);
  if (!name) return false;
  SafeFile file;
  if (!safeOpen(&file, dataFullPath(name))) return false;
  // The snapshot is in registry order, the order the writer of the whole set uses.
  std::vector<Snapshot*> members;
  for (Snapshot& s : g_snapshot) {
    if (!inFile(s, slot)) continue;
    Values values = fileValues(s);
    CvarWriteLine(file.file, s.var, values.value, values.comp);
    members.push_back(&s);
  }
  if (!safeCommit(&file)) return false;
  // Only after the commit: moving the snapshot or setting source earlier would make a failed write
  // look saved.
  for (Snapshot* s : members) {
    s->saved = fileValues(*s);
    if (s->var->source < 0) s->var->source = slot;
  }
  return true;
}
