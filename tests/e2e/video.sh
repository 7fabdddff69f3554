# demotool video: option errors, a short H.264 capture within the codec's loss, lossless
# captures that match the rendered frames exactly, the soundtrack from T0 for the same
# length, an untouched tree, and a missing, a failing and an interrupted ffmpeg.
source "$(dirname "$0")/lib.sh"

command -v ffmpeg > /dev/null || fail "ffmpeg is missing (scripts/install-deps.sh --video installs it)"
make_tree
cd "$WORK/run"
mkdir -p "$WORK/out"

expect_error() { expect_exit 2 "$1" video "${@:2}"; }
expect_error "no output file" --fps 30
expect_error "--bogus" --bogus "$WORK/out/a.mp4"
expect_error "unknown container" "$WORK/out/a.avi"
expect_error "name the output .mkv" --lossless "$WORK/out/a.mp4"
expect_error "--crf has no meaning" --lossless --crf 10 "$WORK/out/a.mkv"
expect_error "malformed --crf value '52'" --crf 52 "$WORK/out/a.mp4"
expect_error "malformed --fps value '0'" --fps 0 "$WORK/out/a.mp4"
expect_error "malformed --scale value '0'" --scale 0 "$WORK/out/a.mp4"
expect_error "malformed --size value '640'" --size 640 "$WORK/out/a.mp4"
expect_error "even frame size, not '641x480'" --size 641x480 "$WORK/out/a.mp4"
expect_error "does not fit the frame" --size 320x240 --scale 2 "$WORK/out/a.mp4"
expect_error "does not fit the frame" --scale 5 "$WORK/out/a.mp4"
expect_error "--end must come after --start" --start 3 --end 2 "$WORK/out/a.mp4"
expect_error "a second output" "$WORK/out/a.mp4" "$WORK/out/b.mp4"
[ -z "$(ls -A "$WORK/out")" ] || fail "an option error left files: $(ls "$WORK/out")"

# The frames the captures are checked against, then the tree as it stands.
"$DEMOTOOL" render --start 10 --frames 60 --fps 30 --raw "$WORK/f%02d.raw" > /dev/null
"$DEMOTOOL" render --start 0 --frames 3 --fps 30 --raw "$WORK/d%d.raw" > /dev/null
snapshot() { (cd resource && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum); }
snapshot > "$WORK/tree-before.txt"

probe() { ffprobe -v error -select_streams "$1" -show_entries "stream=$2" -of default=nw=1:nk=1 "$3"; }

# Two seconds at 30 fps, 640 × 480: factor 2 fills the frame. H.264 stays within its loss.
"$DEMOTOOL" video --start 10 --end 12 --fps 30 --size 640x480 "$WORK/out/v.mp4" > "$WORK/v.txt" ||
  fail "video: $(cat "$WORK/v.txt")"
[ "$(probe v codec_name,pix_fmt,width,height,nb_frames "$WORK/out/v.mp4" | tr '\n' ' ')" = "h264 640 480 yuv420p 60 " ] ||
  fail "video stream: $(probe v codec_name,pix_fmt,width,height,nb_frames "$WORK/out/v.mp4" | tr '\n' ' ')"
[ "$(probe a codec_name,sample_rate "$WORK/out/v.mp4" | tr '\n' ' ')" = "aac 44100 " ] || fail "audio stream"
audio="$(probe a duration "$WORK/out/v.mp4")"
awk -v d="$audio" 'BEGIN { exit !(d > 1.97 && d < 2.03) }' || fail "audio lasts $audio s, not 2"
ffmpeg -v error -i "$WORK/out/v.mp4" -f rawvideo -pix_fmt rgb24 - > "$WORK/v.rgb"
"$FRAMECMP" "$WORK/f%02d.raw" 60 640 480 2 "$WORK/v.rgb" 35 > "$WORK/cmp.txt" ||
  fail "H.264 frames: $(cat "$WORK/cmp.txt")"
grep -q "^video: $WORK/out/v.mp4, 60 frames of 640x480 at 30 fps" "$WORK/v.txt" || fail "summary: $(cat "$WORK/v.txt")"

# Lossless, in a frame with a border around the picture: the same frames exactly; the sound
# is the track's samples from 10 s on, 2 s of them (as 16-bit stereo at 44.1 kHz).
"$DEMOTOOL" video --start 10 --end 12 --fps 30 --size 700x500 --lossless "$WORK/out/l.mkv" > /dev/null ||
  fail "lossless video"
[ "$(probe v codec_name,width,height "$WORK/out/l.mkv" | tr '\n' ' ')" = "ffv1 700 500 " ] || fail "lossless stream"
ffmpeg -v error -i "$WORK/out/l.mkv" -f rawvideo -pix_fmt rgb24 - > "$WORK/l.rgb"
"$FRAMECMP" "$WORK/f%02d.raw" 60 700 500 2 "$WORK/l.rgb" exact > "$WORK/cmp.txt" ||
  fail "lossless frames: $(cat "$WORK/cmp.txt")"
ffmpeg -v error -i "$WORK/out/l.mkv" -map 0:a -f s16le - > "$WORK/l.pcm"
ffmpeg -v error -i resource/music/zd2017_3.mp3 -f s16le -ac 2 -ar 44100 - > "$WORK/track.pcm"
head -c $(((441000 + 88200) * 4)) "$WORK/track.pcm" | tail -c $((88200 * 4)) > "$WORK/want.pcm"
cmp -s "$WORK/l.pcm" "$WORK/want.pcm" || fail "the soundtrack is not the track from 10 s for 2 s"

# The default frame: factor 4, 1280 × 960 centred in 1920 × 1080.
"$DEMOTOOL" video --end 0.1 --fps 30 --lossless "$WORK/out/d.mkv" > /dev/null || fail "default-size video"
ffmpeg -v error -i "$WORK/out/d.mkv" -f rawvideo -pix_fmt rgb24 - > "$WORK/d.rgb"
"$FRAMECMP" "$WORK/d%d.raw" 3 1920 1080 4 "$WORK/d.rgb" exact > "$WORK/cmp.txt" ||
  fail "default-size frames: $(cat "$WORK/cmp.txt")"

snapshot > "$WORK/tree-after.txt"
cmp -s "$WORK/tree-before.txt" "$WORK/tree-after.txt" ||
  fail "video changed the resource tree: $(diff "$WORK/tree-before.txt" "$WORK/tree-after.txt")"

# No ffmpeg: one line naming the package, exit code 2, nothing written.
mkdir -p "$WORK/nobin" "$WORK/fail"
rc=0
PATH="$WORK/nobin" "$DEMOTOOL" video --end 0.1 "$WORK/fail/n.mp4" > /dev/null 2> "$WORK/err.txt" || rc=$?
[ "$rc" = 2 ] || fail "a missing ffmpeg gave $rc"
[ "$(wc -l < "$WORK/err.txt")" = 1 ] && grep -qF "apt-get install ffmpeg" "$WORK/err.txt" ||
  fail "missing ffmpeg message: $(cat "$WORK/err.txt")"
# A failing ffmpeg: its exit status and the last lines of its message, nothing written.
mkdir -p "$WORK/badbin"
printf '#!/bin/sh\nfor i in 1 2 3 4 5 6 7; do echo "complaint $i" >&2; done\nexit 3\n' > "$WORK/badbin/ffmpeg"
chmod +x "$WORK/badbin/ffmpeg"
rc=0
PATH="$WORK/badbin:$PATH" "$DEMOTOOL" video --end 1 "$WORK/fail/b.mp4" > /dev/null 2> "$WORK/err.txt" || rc=$?
[ "$rc" = 1 ] || fail "a failing ffmpeg gave $rc"
grep -qxF "demotool video: ffmpeg failed with exit status 3" "$WORK/err.txt" &&
  grep -qxF "  complaint 3" "$WORK/err.txt" && grep -qxF "  complaint 7" "$WORK/err.txt" &&
  ! grep -qF "complaint 2" "$WORK/err.txt" || fail "failing ffmpeg message: $(cat "$WORK/err.txt")"
# Stopped part-way: exit code 130, and neither the video nor its temporary file is left.
"$DEMOTOOL" video --end 200 "$WORK/fail/s.mp4" > /dev/null 2>&1 &
pid=$!
for _ in $(seq 300); do
  compgen -G "$WORK/fail/s.mp4.tmp-*" > /dev/null && [ -s "$(compgen -G "$WORK/fail/s.mp4.tmp-*" | head -n1)" ] && break
  sleep 0.1
done
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
[ "$rc" = 130 ] || fail "a stopped video gave $rc"
[ -z "$(ls -A "$WORK/fail")" ] || fail "failed captures left files: $(ls "$WORK/fail")"
echo "video: ok"
