# Shared helpers for the end-to-end scripts:
#   bash SCRIPT DEMO DEMOTOOL SAMPLE_DIR XPROBE FRAMECMP SYNCTRACKER
set -euo pipefail
DEMO="$1"
DEMOTOOL="$2"
SAMPLE="$3"
XPROBE="${4:-}"
FRAMECMP="${5:-}"
SYNCTRACKER="${6:-}"
WORK="$(mktemp -d "${TMPDIR:-/tmp}/e2e.XXXXXX")"
XVFB_PID=""
DEMO_PID=""
export SDL_AUDIODRIVER=dummy

cleanup() {
  [ -n "$DEMO_PID" ] && kill "$DEMO_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Runs demotool with ARGS; fails unless it exits with CODE and its output holds WANT.
expect_exit() {
  local code="$1" want="$2"
  shift 2
  local rc=0
  "$DEMOTOOL" "$@" > "$WORK/err.txt" 2>&1 || rc=$?
  [ "$rc" = "$code" ] || fail "$* gave $rc, expected $code"
  grep -qF -- "$want" "$WORK/err.txt" || fail "$*: message lacks '$want': $(cat "$WORK/err.txt")"
}

# A fresh copy of the sample tree as WORK/run/resource; the demo runs in WORK/run.
make_tree() {
  rm -rf "$WORK/run"
  mkdir -p "$WORK/run"
  cp -r "$SAMPLE/." "$WORK/run/"
}

# Starts Xvfb on a free display with the given screen size and exports DISPLAY.
start_xvfb() {
  local size="${1:-1280x1024x24}"
  local fdfile="$WORK/display"
  : > "$fdfile"
  Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp 3>"$fdfile" >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    [ -s "$fdfile" ] && break
    sleep 0.1
  done
  [ -s "$fdfile" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$fdfile")"
}

# Runs the demo in the background from WORK/run; its output goes to WORK/out.txt.
start_demo() {
  (cd "$WORK/run" && exec "$DEMO" "$@" > "$WORK/out.txt" 2>&1) &
  DEMO_PID=$!
}

# Waits for the demo's window; sets WID.
wait_window() {
  local wid=""
  for _ in $(seq 300); do
    wid="$(xdotool search --name '^Rendering Window$' 2>/dev/null | head -n1 || true)"
    [ -n "$wid" ] && break
    kill -0 "$DEMO_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$wid" ] || { cat "$WORK/out.txt" >&2; fail "no window"; }
  WID="$wid"
}

# Waits for the demo to end (in this shell, which started it); sets RC.
wait_demo() {
  local rc=0
  for _ in $(seq 200); do
    kill -0 "$DEMO_PID" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$DEMO_PID" 2>/dev/null; then
    kill "$DEMO_PID"
    cat "$WORK/out.txt" >&2
    fail "demo did not end"
  fi
  wait "$DEMO_PID" || rc=$?
  DEMO_PID=""
  RC="$rc"
}

# "R G B" of a window pixel.
pixel() { "$XPROBE" pixel "$1" "$2"; }
# Counts points of a horizontal run whose red is above a level.
bright_points() {
  local y="$1" from="$2" to="$3" level="$4" n=0 r g b
  for x in $(seq "$from" 3 "$to"); do
    read -r r g b <<< "$(pixel "$x" "$y")"
    [ "$r" -gt "$level" ] && n=$((n + 1))
  done
  echo "$n"
}

# F1 in the running demo; waits for the capture and sets SHOT to its path. The captures of
# a fresh tree are numbered from 0 in WORK/run/resource.
SHOTS=0
capture() {
  local name
  name="$WORK/run/resource/$(printf 'frame%04d.png' "$SHOTS")"
  SHOTS=$((SHOTS + 1))
  xdotool key F1
  for _ in $(seq 50); do
    [ -s "$name" ] && break
    sleep 0.05
  done
  [ -s "$name" ] || fail "no capture $name"
  sleep 0.2
  SHOT="$name"
}
