# demotool render: option errors, the raw layout, pins and the virtual clock.
source "$(dirname "$0")/lib.sh"

make_tree
cd "$WORK/run"

expect_error() { expect_exit 2 "$1" render "${@:2}"; }
expect_error "--bogus" --bogus
expect_error "--frames" --frames
expect_error "abc" --frames abc
expect_error "0" --frames 0
expect_error "x1" --time x1
expect_error "-3" --fps -3
expect_error "fx_idx" --set fx_idx
expect_error "nope_var" --set nope_var=1
expect_error "fx_idx=1 2" --set "fx_idx=1 2"
expect_error "fx_idx" --set "fx_idx=1 2 3"
expect_error "--resource" --resource ""
expect_error "%s" --raw "out%s.raw"
expect_error "%d%d" --raw "o%d%d.raw"

# One frame per --time, in order, with the exact raw layout.
# The sample timeline tints the palette; pinned to mode 0 without gradient it is the ramp.
"$DEMOTOOL" render -debug --time 0.5 --time 0 --set post_pal_mode=0 --set post_pal_mono32=0 \
  --raw "$WORK/t%d.raw" > "$WORK/log.txt"
grep -qF '[main : 1064]"rocket done  "' "$WORK/log.txt" || fail "-debug not honoured"
# The switch may also stand before the command.
"$DEMOTOOL" -DEBUG render --time 0 --raw "$WORK/d.raw" > "$WORK/log2.txt"
grep -qF '[main : 1064]"rocket done  "' "$WORK/log2.txt" || fail "-DEBUG before render not honoured"
for f in t0 t1; do
  [ "$(stat -c %s "$WORK/$f.raw")" = 77568 ] || fail "$f.raw size"
done
[ -e "$WORK/t2.raw" ] && fail "an extra frame was written"
# The letterbox lines are zero, and the palette is the grey ramp.
cmp -s <(head -c 16640 "$WORK/t0.raw") <(head -c 16640 /dev/zero) || fail "top letterbox"
cmp -s <(tail -c +60161 "$WORK/t0.raw" | head -c 16000) <(head -c 16000 /dev/zero) || fail "bottom letterbox"
tail -c 768 "$WORK/t0.raw" | od -An -tu1 -v | tr -s ' \n' ' ' > "$WORK/pal.txt"
want=""
for i in $(seq 0 255); do want="$want $i $i $i"; done
[ "$(cat "$WORK/pal.txt")" = "$want " ] || fail "palette bytes"

# Pins hold on every frame, over the baked tracks; without them the virtual clock moves
# the baked palette tracks.
tail -c 768 "$WORK/t1.raw" | od -An -tu1 -v | tr -s ' \n' ' ' > "$WORK/pal1.txt"
[ "$(cat "$WORK/pal1.txt")" = "$want " ] || fail "second frame's palette is not pinned"
"$DEMOTOOL" render --time 7 --time 97 --raw "$WORK/u%d.raw" > /dev/null
cmp -s <(tail -c 768 "$WORK/u0.raw") <(tail -c 768 "$WORK/u1.raw") && fail "baked palette tracks do not move"
# A pinned colour: tint (1,1,1) adds trunc(255 - 127) = 128 per level to the grey ramp.
"$DEMOTOOL" render --time 3 --set post_pal_mode=1 --set post_pal_mono32=0 \
  --set "post_pal_tint1=1 1 1 1" --raw "$WORK/c.raw" > /dev/null
entry() { tail -c 768 "$WORK/c.raw" | od -An -tu1 -v -j $((3 * $1)) -N 3 | tr -s ' ' ' '; }
[ "$(entry 32)" = " 128 128 128" ] || fail "tinted entry 32 is $(entry 32)"
[ "$(entry 65)" = " 255 255 255" ] || fail "tinted entry 65 is $(entry 65)"
[ "$(entry 31)" = " 31 31 31" ] || fail "base entry 31 is $(entry 31)"

# N frames at T0 + k / F, PNG output through the capture writer, pins of every kind.
"$DEMOTOOL" render --resource resource --frames 3 --fps 10 --start 2 \
  --set fx_idx=3 --set "post_pal_tint1=0.5 0.5 0.5 1" --set post_glow=1 \
  --png "$WORK/f%02d.png" --raw "$WORK/f%02d.raw" > /dev/null
for k in 00 01 02; do
  [ -s "$WORK/f$k.png" ] || fail "f$k.png missing"
  [ "$(stat -c %s "$WORK/f$k.raw")" = 77568 ] || fail "f$k.raw size"
  head -c 8 "$WORK/f$k.png" | od -An -tx1 | grep -q '89 50 4e 47' || fail "f$k.png is no PNG"
done
[ -e "$WORK/f03.png" ] && fail "an extra frame was written"

# A single frame may use a plain file name; a tree with nothing but the image list still
# renders, and without the list start-up ends with code 10.
mkdir -p "$WORK/none/backgrounds/qmr" && : > "$WORK/none/backgrounds/qmr/list.txt"
"$DEMOTOOL" render --resource "$WORK/none" --raw "$WORK/plain.raw" > /dev/null
[ "$(stat -c %s "$WORK/plain.raw")" = 77568 ] || fail "plain.raw"
rc=0
"$DEMOTOOL" render --resource "$WORK/empty" --raw "$WORK/empty.raw" > "$WORK/empty.txt" || rc=$?
[ "$rc" = 10 ] || fail "a missing image list gave $rc, expected 10"
[ -e "$WORK/empty.raw" ] && fail "a frame was written without the image list"
echo "render: ok"
