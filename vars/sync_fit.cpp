#include "vars/sync_fit.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kScale = 10000.0;
// Each row's interval is taken this much of a unit narrower on both sides. None keeps the
// lines of keys whose values land exactly on a half (0 to 0.5 over 16 rows does); a little
// keeps the evaluation's rounding off the boundaries; more leaves the single-precision
// values room where the lines are tight. The fit tries each and keeps the fewest keys.
constexpr double kMargins[] = {0.0, 1e-6, 1e-3, 0.03, 0.15};
double g_margin = kMargins[0];

struct Interval {
  double lo, hi;
};

Interval rounding(int32_t v) { return {(v - 0.5 + g_margin) / kScale, (v + 0.5 - g_margin) / kScale}; }

// A point of the plane of a line's start value a and its slope s per row.
struct Point {
  double a, s;
};
using Polygon = std::vector<Point>;

// Keeps the part of a convex polygon where c0·a + c1·s <= c2.
void clip(Polygon& p, double c0, double c1, double c2, Polygon& scratch) {
  scratch.clear();
  const size_t n = p.size();
  for (size_t k = 0; k < n; k++) {
    const Point& u = p[k];
    const Point& w = p[(k + 1) % n];
    const double gu = c0 * u.a + c1 * u.s - c2, gw = c0 * w.a + c1 * w.s - c2;
    if (gu <= 0) scratch.push_back(u);
    if ((gu < 0 && gw > 0) || (gu > 0 && gw < 0)) {
      const double t = gu / (gu - gw);
      scratch.push_back({u.a + t * (w.a - u.a), u.s + t * (w.s - u.s)});
    }
  }
  p.swap(scratch);
}

// The values a + d·s takes over the polygon.
Interval project(const Polygon& p, double d) {
  Interval r = {INFINITY, -INFINITY};
  for (const Point& q : p) {
    const double v = q.a + d * q.s;
    r.lo = std::min(r.lo, v);
    r.hi = std::max(r.hi, v);
  }
  return r;
}

// The start values of the polygon's lines that pass through value b at distance d.
Interval chord(const Polygon& p, double d, double b) {
  Interval r = {INFINITY, -INFINITY};
  const size_t n = p.size();
  for (size_t k = 0; k < n; k++) {
    const Point& u = p[k];
    const Point& w = p[(k + 1) % n];
    const double gu = u.a + d * u.s - b, gw = w.a + d * w.s - b;
    if (gu == 0) {
      r.lo = std::min(r.lo, u.a);
      r.hi = std::max(r.hi, u.a);
    }
    if ((gu < 0 && gw > 0) || (gu > 0 && gw < 0)) {
      const double a = u.a + gu / (gu - gw) * (w.a - u.a);
      r.lo = std::min(r.lo, a);
      r.hi = std::max(r.hi, a);
    }
  }
  return r;
}

// A single-precision value in [lo, hi], near its middle; false when there is none.
bool floatIn(Interval i, float* out) {
  if (!(i.lo <= i.hi)) return false;
  float f = (float)((i.lo + i.hi) * 0.5);
  if ((double)f < i.lo) f = std::nextafter(f, INFINITY);
  if ((double)f > i.hi) f = std::nextafter(f, -INFINITY);
  if ((double)f < i.lo || (double)f > i.hi) return false;
  *out = f;
  return true;
}

// One key of the fit: its row, the interpolation towards the next key, the values the
// key may take and, for a line, the start values and slopes that reach the next key.
struct Piece {
  int32_t row;
  bool linear;
  Interval window;
  Polygon lines;
};

// How far a line from row i, its value in window, keeps every row within its interval:
// the last row that can take the next key (-1 for none), with its lines and window there.
int32_t lineReach(const int32_t* v, int32_t n, int32_t i, Interval window, Polygon* lines,
                  Interval* next) {
  if (i + 1 >= n) return -1;
  const Interval first = rounding(v[i + 1]);
  Polygon p = {{window.lo, first.lo - window.hi},
               {window.hi, first.lo - window.hi},
               {window.hi, first.hi - window.lo},
               {window.lo, first.hi - window.lo}};
  Polygon scratch;
  int32_t reach = -1;
  for (int32_t j = i + 1; j < n; j++) {
    const Interval r = rounding(v[j]);
    const double d = j - i;
    clip(p, 1, d, r.hi, scratch);
    clip(p, -1, -d, -r.lo, scratch);
    if (p.empty()) break;
    Interval w = project(p, d);
    w = {std::max(w.lo, r.lo), std::min(w.hi, r.hi)};
    float f;
    if (!floatIn(w, &f)) continue;  // no key can stand here; the line may still go on
    reach = j;
    *lines = p;
    *next = w;
  }
  return reach;
}

std::vector<Piece> walk(const int32_t* v, int32_t n) {
  std::vector<Piece> pieces;
  // Rows before the first key take its value: a constant start needs no key of its own.
  int32_t i = 0;
  while (i + 1 < n && v[i + 1] == v[0]) i++;
  if (i + 1 == n) i = 0;
  Interval window = rounding(v[0]);
  for (;;) {
    int32_t stepEnd = i + 1;
    while (stepEnd < n && v[stepEnd] == v[i]) stepEnd++;
    if (stepEnd >= n) {
      pieces.push_back({i, false, window, {}});
      return pieces;
    }
    Polygon lines;
    Interval next = {};
    const int32_t reach = lineReach(v, n, i, window, &lines, &next);
    if (reach > stepEnd) {
      pieces.push_back({i, true, window, lines});
      i = reach;
      window = next;
      if (i == n - 1) {
        pieces.push_back({i, false, window, {}});
        return pieces;
      }
    } else {
      pieces.push_back({i, false, window, {}});
      i = stepEnd;
      window = rounding(v[i]);
    }
  }
}

float nearest(int32_t v) { return (float)(v / kScale); }

// Up to kCandidates single-precision values in an interval, from its middle outwards.
constexpr size_t kCandidates = 8;
void floatsIn(Interval i, std::vector<float>* out) {
  out->clear();
  float middle;
  if (!floatIn(i, &middle)) return;
  out->push_back(middle);
  float down = middle, up = middle;
  while (out->size() < kCandidates) {
    const size_t before = out->size();
    if ((double)(down = std::nextafter(down, -INFINITY)) >= i.lo) out->push_back(down);
    if (out->size() < kCandidates && (double)(up = std::nextafter(up, INFINITY)) <= i.hi) out->push_back(up);
    if (out->size() == before) break;
  }
}

// The keys' values, chosen from the last key back to the first: for each key a few values
// within its window, each with a value of the next key that a line from it meets; then
// the chain from the first key's first value.
std::vector<SyncKey> choose(const std::vector<Piece>& pieces, const int32_t* v) {
  struct Candidate {
    float value;
    size_t next;  // the candidate of the next key it leads to
  };
  const size_t m = pieces.size();
  std::vector<std::vector<Candidate>> candidates(m);
  std::vector<float> values;
  for (size_t k = m; k-- > 0;) {
    const Piece& p = pieces[k];
    std::vector<Candidate>& here = candidates[k];
    if (p.linear) {
      const std::vector<Candidate>& after = candidates[k + 1];
      for (size_t n = 0; n < after.size() && here.size() < kCandidates; n++) {
        const Interval c = chord(p.lines, pieces[k + 1].row - p.row, after[n].value);
        floatsIn({std::max(p.window.lo, c.lo), std::min(p.window.hi, c.hi)}, &values);
        for (float f : values)
          if (here.size() < kCandidates) here.push_back({f, n});
      }
    } else {
      floatsIn(p.window, &values);
      for (float f : values) here.push_back({f, 0});
    }
    // None that meets the next key: a value the line into this key meets, or at worst the
    // nearest one; the check afterwards puts keys where the stretch does not come out.
    if (here.empty()) {
      floatsIn(p.window, &values);
      for (float f : values) here.push_back({f, 0});
    }
    if (here.empty()) here.push_back({nearest(v[p.row]), 0});
  }
  std::vector<SyncKey> keys(m);
  for (size_t k = 0, at = 0; k < m; k++) {
    if (at >= candidates[k].size()) at = 0;
    const Candidate& c = candidates[k][at];
    keys[k] = {(uint32_t)pieces[k].row, c.value, pieces[k].linear ? kSyncLinear : kSyncStep};
    at = c.next;
  }
  return keys;
}

// Rows of keys[k] .. keys[k + 1] - 1 (to the end for the last key) that do not come out.
bool pieceExact(const std::vector<SyncKey>& keys, size_t k, const int32_t* v, int32_t n) {
  SyncTrack t = {const_cast<SyncKey*>(keys.data()), (int32_t)keys.size(), (int32_t)keys.size()};
  const int32_t from = k == 0 ? 0 : (int32_t)keys[k].row;
  const int32_t to = k + 1 < keys.size() ? (int32_t)keys[k + 1].row : n;
  for (int32_t r = from; r < to; r++)
    if (syncBakeValue(syncTrackValue(&t, r)) != v[r]) return false;
  return true;
}
}  // namespace

namespace {
std::vector<SyncKey> fit(const int32_t* values, int32_t count, bool* exact) {
  *exact = true;
  std::vector<SyncKey> keys = choose(walk(values, count), values);
  // A stretch that does not come out exact keeps its first key (a line before it ends
  // there) as a step and gets a step key wherever the integer changes.
  std::vector<SyncKey> out;
  for (size_t k = 0; k < keys.size(); k++) {
    if (pieceExact(keys, k, values, count)) {
      out.push_back(keys[k]);
      continue;
    }
    const int32_t from = (int32_t)keys[k].row;
    const int32_t to = k + 1 < keys.size() ? (int32_t)keys[k + 1].row : count;
    if (k == 0 && from > 0) out.push_back({0, nearest(values[0]), kSyncStep});
    out.push_back({keys[k].row, keys[k].value, kSyncStep});
    for (int32_t r = from + 1; r < to; r++)
      if (values[r] != values[r - 1]) out.push_back({(uint32_t)r, nearest(values[r]), kSyncStep});
  }
  SyncTrack t = {out.data(), (int32_t)out.size(), (int32_t)out.size()};
  for (int32_t r = 0; r < count && *exact; r++)
    *exact = syncBakeValue(syncTrackValue(&t, r)) == values[r];
  return out;
}
}  // namespace

std::vector<SyncKey> syncFitKeys(const int32_t* values, int32_t count, bool* exact) {
  *exact = true;
  if (count <= 0) return {};
  std::vector<SyncKey> best;
  bool bestExact = false;
  for (double margin : kMargins) {
    g_margin = margin;
    bool e = false;
    std::vector<SyncKey> keys = fit(values, count, &e);
    if (best.empty() || (e && !bestExact) || (e == bestExact && keys.size() < best.size())) {
      best = std::move(keys);
      bestExact = e;
    }
  }
  g_margin = kMargins[0];
  *exact = bestExact;
  return best;
}
