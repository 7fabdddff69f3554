#!/usr/bin/env bash
# Takes a screenshot of the demo with the tweak panel open over the sample, under Xvfb: a fresh
# sample tree, the demo run for a while, F3, one picture of the whole screen.
#   scripts/panel-screenshot.sh OUT.png [SECONDS [WIDTHxHEIGHT]]
# Needs the build (build/demo, build/demotool), Xvfb, xdotool and ffmpeg (x11grab).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 OUT.png [SECONDS [WIDTHxHEIGHT]]" >&2; exit 2; }
here="$(cd "$(dirname "$0")/.." && pwd)"
demo="${DEMO:-$here/build/demo}"
tool="${DEMOTOOL:-$here/build/demotool}"
out="$(realpath -m "$1")"
seconds="${2:-12}"
size="${3:-1920x1080}"
tmp="$(mktemp -d)"
xvfb=""
demo_pid=""
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

"$tool" sample "$tmp/resource/" > /dev/null
# The panel as a maker might leave it: the shadow's and the frame-level groups open, the
# palette colours folded away.
printf '%s\n' "GROUP:shadow 1" "GROUP:post 1" "CVAR:post_pal_base1 0" "CVAR:post_pal_base2 0" \
  "CVAR:post_pal_base3 0" "UI:filter " > "$tmp/resource/ui_state.ini"

Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$tmp/display")"
(cd "$tmp" && SDL_AUDIODRIVER=dummy exec "$demo" > "$tmp/out.txt" 2>&1) &
demo_pid=$!
wid=""
for _ in $(seq 300); do
  wid="$(xdotool search --name '^Rendering Window$' 2>/dev/null | head -n1 || true)"
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || { cat "$tmp/out.txt" >&2; echo "no window" >&2; exit 1; }
xdotool windowfocus --sync "$wid"
sleep "$seconds"
xdotool key F3
xdotool mousemove 200 400
sleep 1
ffmpeg -loglevel error -y -f x11grab -video_size "$size" -i "$DISPLAY" -frames:v 1 "$out"
xdotool key Escape
wait "$demo_pid" || true
demo_pid=""
echo "wrote $out"
