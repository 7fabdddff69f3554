# The demo's window under Xvfb: size and position, the presented picture, Escape, the
# close request, the located log, and the music failure.
source "$(dirname "$0")/lib.sh"

start_xvfb 1280x1024x24

# Escape ends the run with 0.
make_tree
start_demo
wait_window
wid="$WID"
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" = 1280 ] && [ "$HEIGHT" = 1024 ] || fail "window is ${WIDTH}x${HEIGHT}"
[ "$X" = 0 ] && [ "$Y" = 0 ] || fail "window at $X,$Y"
# Zoom 4 on 1280: the 960-line image is centred, leaving 32 rows of clear colour above
# and below; the strip is black until layers draw. The first presented frame shows the
# clear colour: wait for it rather than for a fixed time.
clear_colour() {
  read -r r g b <<< "$("$XPROBE" pixel 640 10)"
  [ "$r" -ge 101 ] && [ "$r" -le 103 ] && [ "$g" -ge 127 ] && [ "$g" -le 128 ] &&
    [ "$b" -ge 152 ] && [ "$b" -le 154 ]
}
for _ in $(seq 200); do
  clear_colour && break
  kill -0 "$DEMO_PID" 2>/dev/null || fail "the demo ended before its first frame"
  sleep 0.05
done
read -r r g b <<< "$("$XPROBE" pixel 640 10)"
[ "$r" -ge 101 ] && [ "$r" -le 103 ] && [ "$g" -ge 127 ] && [ "$g" -le 128 ] &&
  [ "$b" -ge 152 ] && [ "$b" -le 154 ] || fail "clear colour is $r $g $b"
read -r r g b <<< "$("$XPROBE" pixel 640 1010)"
[ "$r" -ge 101 ] && [ "$r" -le 103 ] || fail "bottom clear colour is $r $g $b"
read -r r g b <<< "$("$XPROBE" pixel 640 40)"
[ "$r$g$b" = 000 ] || fail "letterbox is $r $g $b"
xdotool windowfocus --sync "$wid"
xdotool key Escape
wait_demo
rc="$RC"
[ "$rc" = 0 ] || fail "Escape gave exit code $rc"
grep -q '^loading variables\.\.\.$' "$WORK/out.txt" || fail "no start-up log"
grep -q '^\[' "$WORK/out.txt" && fail "located entries without -debug"

# A close request ends the run with 0; -debug writes located entries.
make_tree
start_demo -DEBUG
wait_window
wid="$WID"
"$XPROBE" close "$wid"
wait_demo
rc="$RC"
[ "$rc" = 0 ] || fail "close request gave exit code $rc"
grep -qF '[main : 1064]"rocket done  "' "$WORK/out.txt" || fail "no located entries with -DEBUG"

# Without the music file: the stream message and exit code 10.
make_tree
rm "$WORK/run/resource/music/zd2017_3.mp3"
start_demo
wait_demo
rc="$RC"
[ "$rc" = 10 ] || fail "missing music gave exit code $rc"
grep -qxF 'Failed to initialize BASS stream from music/zd2017_3.mp3' "$WORK/out.txt" ||
  fail "no stream message: $(cat "$WORK/out.txt")"
# Without an audio device: the library message and exit code 10.
make_tree
SDL_AUDIODRIVER=no_such_driver start_demo
wait_demo
[ "$RC" = 10 ] || fail "no audio device gave exit code $RC"
grep -qxF 'Failed to initialize BASS' "$WORK/out.txt" || fail "no audio message: $(cat "$WORK/out.txt")"
grep -q '^no audio device could be opened (.*): run with -nosound to play the demo silent$' \
  "$WORK/out.txt" || fail "no -nosound hint: $(cat "$WORK/out.txt")"

# Start-up failures keep their log on standard output and tell on standard error, in one
# line, the file and what to do.
run_apart() {  # FOLDER ARGS...: runs the demo there, the two outputs apart; sets RC
  local folder="$1"
  shift
  RC=0
  (cd "$folder" && exec "$DEMO" "$@" > "$WORK/log.txt" 2> "$WORK/err.txt") || RC=$?
}
mkdir -p "$WORK/empty"
run_apart "$WORK/empty"
[ "$RC" = 10 ] || fail "a folder without resource/ gave $RC"
[ "$(head -n1 "$WORK/log.txt")" = "Running in little endian mode" ] || fail "log: $(cat "$WORK/log.txt")"
[ "$(cat "$WORK/err.txt")" = "resource/backgrounds/qmr/list.txt not found: run the demo from the folder that holds resource/" ] ||
  fail "no resource/: $(cat "$WORK/err.txt")"
make_tree
printf '0:1:Background\n0:1:background\n' > "$WORK/run/resource/demo.segments"
run_apart "$WORK/run"
[ "$RC" = 10 ] || fail "a bad demo.segments gave $RC"
grep -q '^resource/demo.segments line 2: no layer mode is named "background": use one of None, Clear, Background, ' \
  "$WORK/err.txt" || fail "bad demo.segments: $(cat "$WORK/err.txt")"
[ "$(wc -l < "$WORK/err.txt")" = 1 ] || fail "more than one line: $(cat "$WORK/err.txt")"
grep -q 'layer mode' "$WORK/log.txt" && fail "the standard-error line reached the log"
echo "window: ok"
