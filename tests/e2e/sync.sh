# The demo and `demotool render` against a scripted sync tracker: the track requests in
# binding order, keys that drive the picture, the rows the demo sends, the tracker's pause
# and seek, the save into baked files, a tracker that goes away and comes back; without a
# tracker everything plays from the baked files as before.
source "$(dirname "$0")/lib.sh"

start_xvfb 1280x720x24
make_tree
res="$WORK/run/resource"
log="$WORK/tracker.log"
TRACKER_PID=""
# On a failure the tracker's log and the demo's sync lines go with the message.
trap 'rc=$?; exec 3>&-; [ -n "$TRACKER_PID" ] && kill "$TRACKER_PID" 2>/dev/null
      [ "$rc" = 0 ] || { grep -v "^row " "$log" | tail -n 20; grep -F "[Sync]" "$WORK/out.txt"; } >&2
      cleanup' EXIT

mkfifo "$WORK/commands"
port=$((20000 + RANDOM % 30000))
address="127.0.0.1:$port"
# The tracker on the port, commands through a pipe.
start_tracker() {
  : > "$log"
  "$SYNCTRACKER" "$port" "$log" < "$WORK/commands" &
  TRACKER_PID=$!
  exec 3> "$WORK/commands"
  for _ in $(seq 50); do
    grep -q "listening\|cannot listen" "$log" && break
    sleep 0.05
  done
  grep -q "^listening" "$log" || fail "the tracker cannot listen on $port"
}
# Runs a tracker command and waits until it is done.
tracker() {
  local before
  before="$(grep -cxF -e "done $1" -e "failed $1" "$log" || true)"
  echo "$1" >&3
  for _ in $(seq 400); do
    [ "$(grep -cxF -e "done $1" -e "failed $1" "$log" || true)" -gt "$before" ] && break
    sleep 0.05
  done
  tail -n1 "$log" | grep -qxF "done $1" || fail "tracker: $1: $(tail -n3 "$log")"
}
# Waits for a line in the demo's log.
demo_says() {
  for _ in $(seq 100); do
    [ "$(grep -cF -- "$1" "$WORK/out.txt")" -ge "${2:-1}" ] && return 0
    sleep 0.05
  done
  fail "the demo never said '$1': $(cat "$WORK/out.txt")"
}

# A tracker that is not there yet: one line, and the demo plays from its baked files.
start_demo -sync "$address"
wait_window
xdotool windowfocus --sync "$WID"
demo_says "[Sync]: no tracker at $address; playing the baked tracks"

# It comes up: the demo connects within a second or so and asks for every track in
# binding order; the tracker's keys drive the picture from then on.
start_tracker
tracker "key fx:idx 0 5.5 0"
tracker "key fx:time 0 0 1"
tracker "key fx:time 300 10 1"
tracker "accept"
demo_says "[Sync]: connected to the tracker at $address, "
tracks="$(grep -c '^track ' "$log")"
[ "$tracks" -gt 100 ] || fail "only $tracks tracks requested"
[ "$(grep '^track ' "$log" | head -n4 | tr '\n' ' ')" = "track fx:idx track fx:time track post:compress track post:glow " ] ||
  fail "requests: $(grep '^track ' "$log" | head -n4)"
grep -qxF "track post:pal_base1_g" "$log" || fail "no colour component track"
grep -qxF "track bckimg:ft2_x" "$log" || fail "no image layer track"
demo_says "[Sync]: connected to the tracker at $address, $tracks tracks"
sleep 0.5
tracker "rows"
grep -q "^row " "$log" || fail "the demo sent no rows while playing"

# The tracker pauses and seeks: the picture stands at that row, and the demo sends nothing.
tracker "pause 1"
tracker "row 300"
sleep 0.4
tracker "rows"
rows_before="$(grep -c '^row ' "$log")"
capture; a="$SHOT"
sleep 0.6
capture; b="$SHOT"
cmp -s "$a" "$b" || fail "the picture moves while the tracker holds it"
tracker "rows"
[ "$(grep -c '^row ' "$log")" = "$rows_before" ] || fail "the demo sent rows while paused"
# A seek from the demo's own keys reaches the tracker.
xdotool key Right
sleep 0.4
tracker "rows"
grep -qxF "row 330" "$log" || fail "the demo's seek did not reach the tracker: $(grep '^row ' "$log" | tail -n3)"

# The save: every track as its baked file, through a temporary file and a rename.
tracker "save"
demo_says "[Sync]: saved $tracks of $tracks tracks as baked files"
expected="$WORK/fx_idx.0"
for _ in $(seq 7200); do printf '\xd8\xd6\x00\x00'; done > "$expected"
cmp -s "$res/qmr_data/fx_idx.0" "$expected" || fail "fx_idx.0 is not 5.5 throughout"
[ "$(od -A n -t d4 -j 1200 -N 4 "$res/qmr_data/fx_time.0" | tr -d ' ')" = 100000 ] ||
  fail "fx_time.0 at row 300 is $(od -A n -t d4 -j 1200 -N 4 "$res/qmr_data/fx_time.0")"
cmp -s "$res/qmr_data/post_glow.0" <(head -c 28800 /dev/zero) || fail "a track without keys did not save as zeros"
ls "$res/qmr_data" | grep -q tmp && fail "temporary files left: $(ls "$res/qmr_data")"

# It goes away and comes back: the baked files play meanwhile, and the demo connects again.
tracker "close"
demo_says "[Sync]: the tracker at $address went away; playing the baked tracks"
tracker "accept"
demo_says "[Sync]: connected to the tracker at $address, $tracks tracks" 2
tracker "pause 0"
xdotool key Escape
wait_demo
[ "$RC" = 0 ] || fail "Escape gave exit code $RC"

# demotool render --sync on a fresh tree: the frames come from the tracker's values.
make_tree
render() { "$DEMOTOOL" render --resource "$res" --time 10 "$@"; }
render --raw "$WORK/baked.raw" > /dev/null
echo "accept" >&3
render --sync "$address" --raw "$WORK/tracked.raw" > "$WORK/render.txt"
grep -qF "[Sync]: connected to the tracker at $address, $tracks tracks" "$WORK/render.txt" ||
  fail "render did not connect: $(cat "$WORK/render.txt")"
cmp -s "$WORK/baked.raw" "$WORK/tracked.raw" && fail "render --sync shows the baked frame"
tracker "close"
# Nobody there: one line, and the very frame of the baked files.
exec 3>&-
wait "$TRACKER_PID" || true
TRACKER_PID=""
render --sync "$address" --raw "$WORK/alone.raw" > "$WORK/render.txt"
grep -qxF "[Sync]: no tracker at $address; playing the baked tracks" "$WORK/render.txt" ||
  fail "no absence line: $(cat "$WORK/render.txt")"
cmp -s "$WORK/baked.raw" "$WORK/alone.raw" || fail "without a tracker the frame differs"
echo "sync: ok"
