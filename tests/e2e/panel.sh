# The tweak panel under Xvfb. A run that never opens it captures and writes exactly what the
# headless renderer (no window, no panel) does and never sets ImGui up; with the panel open,
# F1 captures the same strip; a slider dragged with the mouse sets its variable and changes
# the picture; the console and the timeline keys still work; a header and a grid cell
# clicked reach the state files at exit.
source "$(dirname "$0")/lib.sh"

start_xvfb 1280x720x24
make_tree
res="$WORK/run/resource"
# A still picture: the tunnel alone in segment 0, nothing baked, no glow or glitch.
rm -rf "$res/qmr_data"
sed -i -e 's/^post_compress .*/post_compress 0/' -e 's/^post_glow .*/post_glow 0/' \
  -e 's/^post_glitch_brightness .*/post_glitch_brightness 0/' -e 's/^fx_idx .*/fx_idx 0/' \
  -e 's/^background_mode .*/background_mode 2/' "$res/post.vars"
{
  echo "0:1:Background"
  for _ in $(seq 11); do echo "0:0:None"; done
} > "$res/demo.segments"
# The panel shows one group, open, holding one variable.
printf 'GROUP:simpletunnel 1\nUI:filter simpletunnel_angle\n' > "$res/ui_state.ini"
cp -r "$WORK/run" "$WORK/pristine"

# The headless renderer's strip and state files: a run without any window or panel code.
cp -r "$WORK/pristine" "$WORK/ref"
"$DEMOTOOL" render --resource "$WORK/ref/resource" --time 1 --png "$WORK/ref.png" --save-state \
  > /dev/null || fail "demotool render failed"

# Whether a window pixel is the black letterbox.
black() { [ "$(pixel "$1" "$2")" = "0 0 0" ]; }
# Waits until a pixel is (or, with !, is not) black.
wait_pixel() {
  for _ in $(seq 100); do
    if [ "$1" = "!" ]; then black "$2" "$3" || return 0; else black "$1" "$2" && return 0; fi
    sleep 0.05
  done
  fail "pixel $*: $(pixel "${@: -2:1}" "${@: -1}")"
}

# Run A: the panel stays closed.
start_demo -debug
wait_window
xdotool windowfocus --sync "$WID"
sleep 1
capture
xdotool key Escape
wait_demo
[ "$RC" = 0 ] || fail "run A ended with $RC"
cmp -s "$SHOT" "$WORK/ref.png" || fail "closed panel: capture differs from the render"
for f in demo.segments ui_state.ini; do
  cmp -s "$res/$f" "$WORK/ref/resource/$f" || fail "closed panel: $f differs: $(cat "$res/$f")"
done
grep -q "Tweak panel set up" "$WORK/out.txt" && fail "ImGui was set up for a panel never opened"
cp "$SHOT" "$WORK/closed.png"

# Run B: the panel open.
rm -rf "$WORK/run"
cp -r "$WORK/pristine" "$WORK/run"
SHOTS=0
touch "$WORK/started"
start_demo -debug
wait_window
xdotool windowfocus --sync "$WID"
sleep 1
black 20 8 || fail "the letterbox is not black before the panel"
xdotool key F3
wait_pixel ! 20 8  # the panel's title bar over the letterbox
grep -q "Tweak panel set up" "$WORK/out.txt" || fail "no set-up trace for the opened panel"
capture
cmp -s "$SHOT" "$WORK/closed.png" || fail "open panel: the capture shows more than the strip"

# The slider's grab (ImGui's dark style), at the left end for the value 0.
grab="$("$XPROBE" find 61 133 224 0 0 400 300)" || fail "no slider grab in the panel"
read -r gx gy <<< "$grab"
xdotool mousemove "$((gx + 2))" "$((gy + 4))" mousedown 1
for dx in 20 40 60 80 100 120; do
  sleep 0.1
  xdotool mousemove "$((gx + 2 + dx))" "$((gy + 4))"
done
sleep 0.2
xdotool mouseup 1
sleep 0.3
grep -q '"simpletunnel_angle set to [1-9]' "$WORK/out.txt" ||
  fail "the slider set nothing: $(grep "set to" "$WORK/out.txt")"
capture
cmp -s "$SHOT" "$WORK/closed.png" && fail "the slider did not change the picture"

# The console beside the open panel: setting the angle back gives the first picture again.
xdotool mousemove 900 500
xdotool key grave
xdotool type --delay 40 "simpletunnel_angle 0"
xdotool key Return grave
sleep 0.3
capture
cmp -s "$SHOT" "$WORK/closed.png" || fail "the console did not reach the variable"

# A timeline key beside the open panel: F2's status line over the top of the window.
top="$("$XPROBE" hash 0 0 1280 40)"
xdotool key F2
sleep 0.3
[ "$("$XPROBE" hash 0 0 1280 40)" != "$top" ] || fail "F2 showed no status line over the panel"
xdotool key F2
sleep 0.3
[ "$("$XPROBE" hash 0 0 1280 40)" = "$top" ] || fail "the status line stayed after F2"

# The group's header, two rows above the slider, closes the group (the slider goes).
xdotool mousemove 60 "$((gy - 36))" click 1
sleep 0.3
"$XPROBE" find 61 133 224 0 0 400 300 > /dev/null && fail "the header did not close"
# Segment 0's first cell (Bkg) in the grid: a right click switches it off.
cell="$("$XPROBE" find 56 102 178 400 0 1280 300)" || fail "no Bkg cell in the grid"
read -r cx cy <<< "$cell"
xdotool mousemove "$((cx + 4))" "$((cy + 4))" click 3
sleep 0.3
xdotool key F3
wait_pixel 20 8
xdotool key Escape
wait_demo
[ "$RC" = 0 ] || fail "run B ended with $RC"

printf 'GROUP:simpletunnel 0\nUI:filter simpletunnel_angle\n' | cmp -s - "$res/ui_state.ini" ||
  fail "ui_state.ini is $(cat "$res/ui_state.ini")"
[ "$(head -n1 "$res/demo.segments")" = "0:0:Background" ] ||
  fail "demo.segments starts $(head -n1 "$res/demo.segments")"
tail -n +2 "$res/demo.segments" | cmp -s - <(tail -n +2 "$WORK/ref/resource/demo.segments") ||
  fail "demo.segments changed beyond the cell"
# Nothing else was written: no ImGui settings or log files.
extra="$(cd "$WORK/run" && find . -newer "$WORK/started" -type f | grep -v -E '/(demo\.segments|ui_state\.ini|frame000[0-2]\.png)$' || true)"
[ -z "$extra" ] || fail "files written besides the state and captures: $extra"
echo "panel: ok"
