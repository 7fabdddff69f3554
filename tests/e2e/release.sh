# The release pipeline's archive: the sample tree packed, listed and unpacked byte for byte,
# the refusals, an interrupted pack, and the demo run from "demo.dat" alone (frames and music).
source "$(dirname "$0")/lib.sh"

make_tree
cd "$WORK/run"

# Pack and unpack: the unpacked tree is the sample tree byte for byte (unpack reads every
# entry through the demo's loader).
"$DEMOTOOL" pack resource "$WORK/demo.dat" > "$WORK/pack.txt" || fail "pack: $(cat "$WORK/pack.txt")"
"$DEMOTOOL" unpack "$WORK/demo.dat" "$WORK/back" || fail "unpack"
diff -r resource "$WORK/back" > "$WORK/diff.txt" || fail "round trip differs: $(head "$WORK/diff.txt")"
# Packing the same tree again gives the same bytes.
"$DEMOTOOL" pack resource "$WORK/again.dat" > /dev/null
cmp -s "$WORK/demo.dat" "$WORK/again.dat" || fail "two packs of one tree differ"

# The listing: every file once, with its size on disk, the data back to back after the index.
"$DEMOTOOL" pack --list "$WORK/demo.dat" > "$WORK/list.txt" 2> "$WORK/list.err" || fail "list"
[ -s "$WORK/list.err" ] && fail "the listing complains: $(cat "$WORK/list.err")"
count="$(find resource -type f | wc -l)"
(cd resource && find . -type f -printf '%s %P\n' | LC_ALL=C sort -k2) > "$WORK/want.txt"
sed -n '2,$p' "$WORK/list.txt" | sed '$d' | awk '{print $1, $3}' | LC_ALL=C sort -k2 > "$WORK/got.txt"
cmp -s "$WORK/want.txt" "$WORK/got.txt" || fail "listing differs from the tree: $(diff "$WORK/want.txt" "$WORK/got.txt" | head)"
sed -n '2,$p' "$WORK/list.txt" | sed '$d' |
  awk -v first=$((8 + 272 * count)) 'BEGIN { at = first } $2 != at { bad = 1 } { at += $1 } END { exit bad }' ||
  fail "offsets are not back to back from $((8 + 272 * count))"
tail -n1 "$WORK/list.txt" | grep -qx "$count entries, [0-9]* bytes of data" || fail "listing footer: $(tail -n1 "$WORK/list.txt")"
[ "$(stat -c %s "$WORK/demo.dat")" = $((8 + 272 * count + $(awk '{s += $1} END {print s}' "$WORK/want.txt"))) ] ||
  fail "archive size"

# The demo's own state stays out, the segment list goes in; excluded patterns stay out.
: > resource/ui_state.ini
: > resource/frame0000.png
"$DEMOTOOL" pack resource "$WORK/state.dat" --exclude '*.lobj' --exclude 'qmr_glitch' > /dev/null
"$DEMOTOOL" pack --list "$WORK/state.dat" > "$WORK/state.txt"
grep -q ' demo.segments$' "$WORK/state.txt" || fail "demo.segments left out"
grep -qE ' (ui_state.ini|frame0000.png)$|\.lobj$|qmr_glitch/' "$WORK/state.txt" && fail "state or excluded files packed"
rm resource/ui_state.ini resource/frame0000.png

# Refusals: exit 1, every offending name in the message, no archive.
expect_refusal() {
  expect_exit 1 "$1" pack "${@:2}" "$WORK/refused.dat"
  [ ! -e "$WORK/refused.dat" ] || fail "pack ${*:2} left an archive"
}
mkdir -p "$WORK/long/d"
long="$(printf 'n%.0s' $(seq 254))"
: > "$WORK/long/d/$long"
expect_refusal "name longer than 255 bytes (256): d/$long" "$WORK/long"
mkdir -p "$WORK/odd/sub"
mkfifo "$WORK/odd/sub/pipe"
ln -s nowhere "$WORK/odd/dangling"
expect_refusal "demotool pack: not a regular file: sub/pipe" "$WORK/odd"
expect_refusal "demotool pack: cannot read dangling: No such file or directory" "$WORK/odd"
mkdir -p "$WORK/case"
: > "$WORK/case/Tori.lobj"
: > "$WORK/case/tori.lobj"
expect_refusal "Tori.lobj and tori.lobj differ only in letter case" "$WORK/case"
mkdir -p "$WORK/none"
expect_refusal "nothing to pack" "$WORK/none"
expect_exit 1 "is no data archive" pack --list "$WORK/pack.txt"

# A pack killed part-way (by the file-size limit) leaves no archive, and a previous one as it was.
rc=0
(ulimit -f 2048; exec "$DEMOTOOL" pack resource "$WORK/cut.dat") > /dev/null 2>&1 || rc=$?
[ "$rc" -gt 128 ] || fail "the size-limited pack was not stopped ($rc)"
[ -e "$WORK/cut.dat" ] && fail "an interrupted pack left an archive"
cp "$WORK/demo.dat" "$WORK/old.dat"
echo extra > resource/extra.txt
rc=0
(ulimit -f 2048; exec "$DEMOTOOL" pack resource "$WORK/old.dat") > /dev/null 2>&1 || rc=$?
[ "$rc" -gt 128 ] || fail "the size-limited pack was not stopped ($rc)"
cmp -s "$WORK/demo.dat" "$WORK/old.dat" || fail "an interrupted pack damaged the previous archive"
rm resource/extra.txt

# The release: "demo.dat" beside an empty asset tree renders the same frames as the tree.
mkdir -p "$WORK/release/resource"
cp "$WORK/demo.dat" "$WORK/release/"
times=(--time 0 --time 3.3 --time 47.5 --time 121 --time 200.25)
"$DEMOTOOL" render --resource resource "${times[@]}" --raw "$WORK/tree%d.raw" > /dev/null
(cd "$WORK/release" && "$DEMOTOOL" render --resource resource "${times[@]}" --raw "$WORK/arc%d.raw" > /dev/null) ||
  fail "the archive-only render failed"
for k in 0 1 2 3 4; do
  cmp -s "$WORK/tree$k.raw" "$WORK/arc$k.raw" || fail "frame $k differs between the tree and the archive"
done
cmp -s "$WORK/tree1.raw" "$WORK/tree3.raw" && fail "the frames do not change over time"

# The music plays from the archive: the demo's sound, written by SDL's disk audio driver.
start_xvfb 640x480x24
rm -rf "$WORK/release/resource" && mkdir "$WORK/release/resource"
(cd "$WORK/release" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$WORK/audio.raw" exec "$DEMO" > "$WORK/out.txt" 2>&1) &
DEMO_PID=$!
# The track fades in over its first two seconds: five seconds of output are listened to.
for _ in $(seq 200); do
  [ "$(stat -c %s "$WORK/audio.raw" 2> /dev/null || echo 0)" -ge 882000 ] && break
  kill -0 "$DEMO_PID" 2> /dev/null || break
  sleep 0.1
done
kill -0 "$DEMO_PID" 2> /dev/null || { cat "$WORK/out.txt" >&2; fail "the demo did not run from the archive"; }
kill "$DEMO_PID"
wait "$DEMO_PID" 2> /dev/null || true
DEMO_PID=""
grep -q "Failed to initialize BASS" "$WORK/out.txt" && fail "the music did not open: $(cat "$WORK/out.txt")"
peak="$(head -c 882000 "$WORK/audio.raw" | od -An -td2 -v | tr -s ' ' '\n' |
  awk 'NF { v = $1 < 0 ? -$1 : $1; if (v > m) m = v } END { print m + 0 }')"
[ "$peak" -gt 100 ] || fail "the demo played silence from the archive (peak $peak)"
echo "release: ok"
