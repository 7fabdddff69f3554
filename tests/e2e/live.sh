# The live authoring keys under Xvfb: Space holds the picture, Home, the arrows and the page
# keys seek, F2 shows the status line on its own; a file changed while the demo runs shows
# at once and a cut-off one is refused; -loop is taken.
source "$(dirname "$0")/lib.sh"

start_xvfb 1280x720x24
make_tree
res="$WORK/run/resource"

same() { cmp -s "$1" "$2"; }
key() {
  xdotool key "$1"
  sleep 0.3
}

start_demo -loop
wait_window
xdotool windowfocus --sync "$WID"
sleep 1

# Paused, every frame is the same picture.
key space
capture; a="$SHOT"
sleep 0.6
capture; b="$SHOT"
same "$a" "$b" || fail "the picture moves while paused"
# Seeks while paused: Home, then a second and ten seconds on and back.
key Home
capture; zero="$SHOT"
for keys in "Right Left" "Next Prior"; do
  key "${keys% *}"
  capture; on="$SHOT"
  key "${keys#* }"
  capture; back="$SHOT"
  same "$zero" "$back" || fail "$keys: on and back is not the picture at 0"
  same "$zero" "$on" && fail "${keys% *} shows the picture at 0"
done
# Below 0 the clock holds at 0.
key Left
capture; below="$SHOT"
same "$zero" "$below" || fail "a second before 0 is not the picture at 0"

# The status line alone at the top of the window, and gone again.
[ "$(bright_points 18 10 600 120)" = 0 ] || fail "text at the top before F2"
key F2
[ "$(bright_points 18 10 600 120)" -gt 3 ] || fail "no status line after F2"
key F2
[ "$(bright_points 18 10 600 120)" = 0 ] || fail "the status line stays after F2"

# A baked file changed while the demo stands still: the next check shows it; a cut-off
# copy keeps the picture; the file as it was gives the first picture back.
track="$res/qmr_data/post_pal_base2.0"
cp "$track" "$WORK/track"
head -c 28800 /dev/zero > "$track.new" && mv "$track.new" "$track"
sleep 1.2
capture; changed="$SHOT"
same "$zero" "$changed" && fail "the changed track does not show"
grep -qxF "[Reload]: reloaded qmr_data/post_pal_base2.0" "$WORK/out.txt" || fail "no reload line: $(cat "$WORK/out.txt")"
head -c 1000 "$WORK/track" > "$track"
sleep 1.2
capture; cut="$SHOT"
same "$changed" "$cut" || fail "a cut-off track changed the picture"
grep -qF "[Reload]: qmr_data/post_pal_base2.0 not reloaded, kept the previous data: 1000 bytes" "$WORK/out.txt" ||
  fail "no refusal: $(cat "$WORK/out.txt")"
cp "$WORK/track" "$track"
sleep 1.2
capture; again="$SHOT"
same "$zero" "$again" || fail "the track as it was does not give the first picture back"

# Playing again, the picture moves.
key space
capture; a="$SHOT"
sleep 0.5
capture; b="$SHOT"
same "$a" "$b" && fail "the picture stands after Space"
xdotool key Escape
wait_demo
[ "$RC" = 0 ] || fail "Escape gave exit code $RC"
echo "live: ok"
