# The console and F1 under Xvfb: back-quote opens the console over the picture, typed
# commands set variables that change the picture, F1 writes numbered captures of the
# strip, and Escape writes "demo.segments" and "ui_state.ini".
source "$(dirname "$0")/lib.sh"

start_xvfb 1280x720x24
make_tree
res="$WORK/run/resource"
# Nothing driven by baked tracks, so that console settings stay; a white first gradient
# colour makes palette entry 1 visible; block glow, which leaves a black strip black; no
# effect (fx_idx 8 runs none).
rm -rf "$res/qmr_data"
cat > "$res/post.vars" <<'VARS'
post_pal_mode 1
post_pal_mono32 1
post_pal_base1 1 1 1 1
post_pal_tint1 0.5 0.5 0.5 1
post_compress 0
post_glow 1
post_glow_strength 1
post_glow_threshold 0
post_glow_blur_h 0
post_glow_32 0
fx_idx 8
VARS
printf 'CVAR:post_glow 0\nGROUP:post 1\nUI:filter glow\n' > "$res/ui_state.ini"

# Width, height, bit depth and colour type from a PNG's header.
png_header() { od -A n -t u1 -j 16 -N 10 "$1" | tr -s ' ' | sed 's/^ //'; }

start_demo
wait_window
xdotool windowfocus --sync "$WID"
sleep 1

# The strip (window rows 88-631 at zoom 4) is black; so is the top of the window.
[ "$(bright_points 560 100 400 0)" = 0 ] || fail "strip not black before the console"
[ "$(bright_points 24 10 160 60)" = 0 ] || fail "text at the top before the console"
xdotool key F1
sleep 0.5

# The console: its lines are drawn at the top of the window, over the picture.
xdotool key grave
xdotool type --delay 40 "post_glow_blur_h 100"
xdotool key Return
xdotool type --delay 40 "post_glow_32 1"
xdotool key Return
xdotool type --delay 40 "post_gl"
xdotool key Tab
sleep 0.5
[ "$(bright_points 24 10 240 120)" -gt 3 ] || fail "no console text on screen"
[ "$(bright_points 72 10 240 120)" -gt 3 ] || fail "no second console line on screen"
xdotool key BackSpace grave
sleep 0.5
[ "$(bright_points 24 10 240 120)" = 0 ] || fail "console text stays after closing it"

# The 32-level glow dithers the black strip into entries 0 and 1: grey 31, shown as 32.
lit="$(bright_points 560 100 400 20)"
[ "$lit" -gt 5 ] || fail "the console settings did not reach the picture ($lit points)"
xdotool key F1
sleep 0.5
xdotool key Escape
wait_demo
[ "$RC" = 0 ] || fail "Escape gave exit code $RC"

for n in 0 1; do
  f="$res/frame000$n.png"
  [ -f "$f" ] || fail "no $f"
  [ "$(png_header "$f")" = "0 0 1 64 0 0 0 140 8 2" ] || fail "$f header: $(png_header "$f")"
done
[ -f "$res/frame0002.png" ] && fail "a third capture"
# A black strip compresses to almost nothing; the dithered one does not.
s0=$(stat -c %s "$res/frame0000.png")
s1=$(stat -c %s "$res/frame0001.png")
[ "$s0" -lt 1000 ] && [ "$s1" -gt 3000 ] || fail "capture sizes $s0 and $s1"
grep -q "not found" "$WORK/out.txt" && fail "a console command failed: $(cat "$WORK/out.txt")"

# Shut-down: the segment table (the sample's eight segments, then the defaults) and the
# UI state with the entries it was given.
seg="$res/demo.segments"
[ "$(wc -l < "$seg")" = 384 ] || fail "demo.segments has $(wc -l < "$seg") lines"
[ "$(head -n1 "$seg")" = "0:1:Background" ] || fail "demo.segments starts $(head -n1 "$seg")"
[ "$(sed -n 3p "$seg")" = "0:1:CompressPal" ] || fail "segment 0 slot 2 is $(sed -n 3p "$seg")"
[ "$(tail -n1 "$seg")" = "31:1:Front image4" ] || fail "demo.segments ends $(tail -n1 "$seg")"
sort "$res/ui_state.ini" > "$WORK/state.txt"
printf 'CVAR:post_glow 0\nGROUP:post 1\nUI:filter glow\n' | sort | cmp -s - "$WORK/state.txt" ||
  fail "ui_state.ini is $(cat "$res/ui_state.ini")"
echo "console_capture: ok"
