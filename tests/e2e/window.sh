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
echo "window: ok"
