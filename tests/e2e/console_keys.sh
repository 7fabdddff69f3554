# The window in everyday use under Xvfb: -window and -nosound; a burst of keys typed into
# the console handled within a few frames and in order; history, Tab cycling, scrollback;
# a driven variable held and released; save writing only the files that changed.
source "$(dirname "$0")/lib.sh"

start_xvfb 1280x720x24

# -window WxH and -nosound with no audio device at all: a normal window of that size, silent.
make_tree
SDL_AUDIODRIVER=no_such_driver start_demo -window 640x360 -nosound
wait_window
eval "$(xdotool getwindowgeometry --shell "$WID")"
[ "$WIDTH" = 640 ] && [ "$HEIGHT" = 360 ] || fail "-window 640x360 made a ${WIDTH}x${HEIGHT} window"
xdotool windowfocus --sync "$WID"
sleep 0.5
kill -0 "$DEMO_PID" 2>/dev/null || fail "-nosound ended the run: $(cat "$WORK/out.txt")"
xdotool key Escape
wait_demo
[ "$RC" = 0 ] || fail "-nosound gave exit code $RC"
grep -q "BASS" "$WORK/out.txt" && fail "-nosound opened the audio device: $(cat "$WORK/out.txt")"
# A size of the wrong form is refused before anything starts.
rc=0
(cd "$WORK/run" && "$DEMO" -window 640 > "$WORK/bad.txt" 2> "$WORK/bad.err") || rc=$?
[ "$rc" = 2 ] || fail "-window 640 gave $rc"
grep -qxF -- "-window needs a size WIDTHxHEIGHT, for example -window 1280x720" "$WORK/bad.err" ||
  fail "-window message: $(cat "$WORK/bad.err")"
[ -s "$WORK/bad.txt" ] && fail "-window 640 started the demo"

# Nothing driven, a black strip: the picture stands still, so the console alone changes it.
make_tree
res="$WORK/run/resource"
rm -rf "$res/qmr_data"
printf 'post_pal_mode 0\npost_glow 0\nfx_idx 0\n' > "$res/post.vars"
mkdir -p "$WORK/before"
cp "$res"/*.vars "$WORK/before/"
start_demo
wait_window
xdotool windowfocus --sync "$WID"
sleep 1
# The counter sees the frames the window presents.
seen="$("$XPROBE" frames-until "$WID" /nonexistent x 0.5 || true)"
[ "$seen" -gt 3 ] || fail "no frames counted ($seen in 0.5 s)"

# A console line typed at a maker's pace, then Return.
enter() {
  xdotool type --delay 20 "$1"
  xdotool key Return
}

xdotool key grave
sleep 0.3
# 40 keys in one burst: with one message a frame they would take some 120 frames.
post="$res/post.vars"
# (xdotool types a carriage return as the Return key; a line feed it does not.)
xdotool type --delay 1 "$(printf 'fx_time 1\rpost_glow_blur_h 1234567\rsave\r')"
frames="$("$XPROBE" frames-until "$WID" "$post" "post_glow_blur_h 1234567.000000" 20)" ||
  fail "the burst was not typed in order: $(cat "$post")"
[ "$frames" -le 8 ] || fail "the burst took $frames frames"
grep -qx "fx_time 1.000000" "$post" || fail "post.vars lacks fx_time: $(cat "$post")"
grep -qx "post_pal_mode 0.000000" "$post" || fail "post.vars lost its own lines: $(cat "$post")"
for f in "$WORK/before"/*.vars; do
  name="$(basename "$f")"
  [ "$name" = post.vars ] && continue
  cmp -s "$f" "$res/$name" || fail "save rewrote $name, which did not change"
done

# History: Up brings the last line back to be edited; Tab goes on to the next match.
enter "post_glow_blur_h 77"
xdotool key Up BackSpace BackSpace
enter "88"
xdotool type --delay 20 "fx_"
xdotool key Tab Tab  # fx_time first, then fx_idx (the newest registered first)
enter "2"
enter "save"
"$XPROBE" frames-until "$WID" "$post" "post_glow_blur_h 88.000000" 10 > /dev/null ||
  fail "history: $(cat "$post")"
grep -qx "fx_idx 2.000000" "$post" || fail "Tab did not cycle to fx_idx: $(cat "$post")"

# Scrollback: Page Up shows earlier lines, Page Down the latest again.
shot() { "$XPROBE" hash 0 0 1280 324; }  # the console's band
enter "vars"
sleep 0.5
latest="$(shot)"
xdotool key Prior
sleep 0.5
[ "$(shot)" != "$latest" ] || fail "Page Up changed nothing"
xdotool key Next Next Next
sleep 0.5
[ "$(shot)" = "$latest" ] || fail "Page Down did not come back to the latest lines"
xdotool key Escape
wait_demo
[ "$RC" = 0 ] || fail "Escape gave exit code $RC"

# A driven variable set in the console holds over its track until released, and save
# writes what it holds; released, it follows its track and its file keeps what was saved.
make_tree
res="$WORK/run/resource"
post="$res/post.vars"
start_demo
wait_window
xdotool windowfocus --sync "$WID"
sleep 1
xdotool key grave
enter "post_glitch_speed 9"
enter "save"
"$XPROBE" frames-until "$WID" "$post" "post_glitch_speed 9.000000" 10 > /dev/null ||
  fail "a held value was not saved: $(cat "$post")"
enter "release all"
enter "post_glow_blur_h 3"
enter "save"
"$XPROBE" frames-until "$WID" "$post" "post_glow_blur_h 3.000000" 10 > /dev/null ||
  fail "the second save: $(cat "$post")"
grep -qx "post_glitch_speed 9.000000" "$post" || fail "the saved value was lost: $(cat "$post")"
xdotool key Escape
wait_demo
[ "$RC" = 0 ] || fail "Escape gave exit code $RC"
echo "console_keys: ok"
