#!/usr/bin/env bash
# Writes the fuzz targets' seed inputs, tests/fuzz/seeds/<target>/, from the sample tree:
# `demotool sample` writes the tree and each target gets the files of its format, framed
# the way the target reads its input (see the comment at the top of each target). Run it
# again when a format, a target's framing or the sample changes, and commit the result.
#   scripts/fuzz-seeds.sh [DEMOTOOL]      (default build/demotool)
set -euo pipefail
cd "$(dirname "$0")/.."
DEMOTOOL="$(realpath "${1:-build/demotool}")"
[ -x "$DEMOTOOL" ] || { echo "no demotool at $DEMOTOOL (build first)" >&2; exit 1; }
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
OUT=tests/fuzz/seeds
rm -rf "$OUT"

"$DEMOTOOL" sample "$WORK/tree/resource/" > /dev/null
RES="$WORK/tree/resource"
"$DEMOTOOL" render --resource "$RES" --time 1 --raw "$WORK/frame.raw" --save-state > /dev/null

seed() {  # seed TARGET NAME: standard input becomes the seed
  mkdir -p "$OUT/$1"
  cat > "$OUT/$1/$2"
}
bytes() { printf "$(printf '\\x%02x' "$@")"; }
be32() { bytes $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)); }
size() { stat -c %s "$1"; }

# Text readers take the files as they are.
for f in "$RES"/*.vars; do seed fuzz_vars "$(basename "$f")" < "$f"; done
seed fuzz_image_list list.txt < "$RES/backgrounds/qmr/list.txt"
# The UI state as the demo writes it, with entries for the frame-level variables and groups.
{ awk '{ print "CVAR:" $1 " " NR % 2 }' "$RES/post.vars"; echo "GROUP:post 1"; echo "GROUP:bckimg 0"
  cat "$RES/ui_state.ini"; } | seed fuzz_uistate ui_state.ini
for f in "$RES"/lwobj/*.lobj "$RES"/scenes/city2/objects/*.lob; do
  seed fuzz_lobj "$(basename "$f")" < "$f"
done

# CvarLoad: three variable files at a time, between "%%file" lines.
set -- "$RES"/*.vars
while [ $# -ge 3 ]; do
  { cat "$1"; echo '%%file'; cat "$2"; echo '%%file'; cat "$3"; } |
    seed fuzz_cvarload "$(basename "$1" .vars)+2"
  shift 3
done

# The console: every line of the variable files typed as a command (and read as --set
# NAME=VALUE), the names alone, and the list command.
for f in "$RES"/post.vars "$RES"/backimage.vars; do
  n="$(basename "$f" .vars)"
  cat "$f" | seed fuzz_console "$n-commands"
  awk '{ print $1 }' "$f" | seed fuzz_console "$n-names"
  awk 'NF == 2 { print $1 "=" $2 } NF == 5 { print $1 "=" $2 " " $3 " " $4 " " $5 }' "$f" |
    seed fuzz_console "$n-set"
done
echo vars | seed fuzz_console vars

# The demo's command line (arguments split at zero bytes): the options run.sh passes on.
printf -- '-debug' | seed fuzz_options debug
printf -- '-nosound\0-window\0001280x720' | seed fuzz_options window
printf -- '-DEBUG\0-window\00016384x16385' | seed fuzz_options too-wide

# "demo.segments" behind the four bytes of a float fx_idx (0, 4.5).
{ bytes 0 0 0 0; cat "$RES/demo.segments"; } | seed fuzz_segments fx0
{ bytes 0 0 0x90 0x40; cat "$RES/demo.segments"; } | seed fuzz_segments fx4.5

# Baked files: the first byte asks for an exact-size file of one of the four variables, the
# next four are a frame index.
i=0
for f in "$RES"/qmr_data/post_glow_strength.0 "$RES"/qmr_data/fx_idx.0 "$RES"/qmr_data/post_pal_base1.1; do
  [ -f "$f" ] || continue
  { bytes $((1 | (i % 4) << 1)) 0x2c 0x01 0 0; cat "$f"; } | seed fuzz_baked "$(basename "$f")"
  i=$((i + 1))
done

# Chunky images: a glitch frame as preset 6 (160 x 90, its first 1024 bytes repeated, as the
# target fills a preset) with its palette; sample pictures cut to 64 x 64 as raw lengths
# (form 8), each through the four routines (8 + 9 k); and 128 x 128 ones (preset 7, a row
# repeated) through the encoders, whose longest runs need rows that wide.
glitch="$RES/qmr_glitch/output00001"
{ bytes 6 0x04 0x00; head -c 1024 "$glitch.chk"; cat "$glitch.pal"; } | seed fuzz_chk glitch
for name in dusk rings_mask logo_RLE_; do
  pic="$RES/backgrounds/qmr/$name"
  for routine in 0 1 2 3; do
    { bytes $((8 + 9 * routine)) 0x10 0x00; head -c 4096 "$pic.chk"; cat "$pic.pal"; } |
      seed fuzz_chk "$name-64-$routine"
  done
  for routine in 0 2; do
    { bytes $((7 + 9 * routine)) 0x00 0x80; head -c 128 "$pic.chk"; cat "$pic.pal"; } |
      seed fuzz_chk "$name-128-$routine"
  done
done

# Scenes: the sample scene's header with each of its item blocks (objects, nulls, bones,
# cameras) in turn, loaded as they are (mode 0); and the target's own scene cut short
# (mode 2, which reads only the two bytes).
lws="$RES/scenes/city2/budynki_scena.lws"
awk -v dir="$WORK/lws" 'BEGIN { n = 0; system("mkdir -p " dir) }
  /^(LoadObject|AddNullObject|AddCamera|AddLight)/ { n++ }
  n == 0 { print > (dir "/header"); next }
  { print > (dir "/block" n) }' "$lws"
for block in "$WORK"/lws/block*; do
  { bytes 0 0; cat "$WORK/lws/header" "$block"; } | seed fuzz_lws "$(basename "$block")"
done
bytes 2 0x18 | seed fuzz_lws cut

# Hunk objects: the sample object, for the loader and demotool hunk's walk.
"$DEMOTOOL" hunk make "$WORK/sample.o" > /dev/null
seed fuzz_hunk sample.o < "$WORK/sample.o"
seed fuzz_hunk_describe sample.o < "$WORK/sample.o"

# The archive: a few sample files behind the "DATA" index.
archive() {
  local files=("$@") offset=$((8 + 272 * $#)) k=0
  printf 'DATA'; be32 0
  for f in "${files[@]}"; do
    k=$((k + 1))
    be32 $((k < $# ? 1 : 0)); be32 0
    local name="${f#"$RES"/}"
    { printf '%s' "$name"; head -c $((256 - ${#name})) /dev/zero; }
    be32 "$(size "$f")"; be32 "$offset"
    offset=$((offset + $(size "$f")))
  done
  cat "${files[@]}"
}
archive "$RES/post.vars" "$RES/demo.segments" "$RES/backgrounds/qmr/list.txt" |
  seed fuzz_archive three-texts
archive "$RES/simpletunnel.vars" | seed fuzz_archive one-file

# The city's frame file: each of its first four chunks alone, the first with the head of the
# second (two streams decoded side by side until the second runs short; the whole pair would
# double every input's decoding), and the first cut off in the middle.
dat="$RES/city2.dat"
at=0
for k in 1 2 3 4; do
  len=$(od -An -tu1 -j "$at" -N 4 "$dat" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }')
  head -c $((at + 4 + len)) "$dat" | tail -c $((4 + len)) | seed fuzz_city "chunk$k"
  if [ "$k" = 2 ]; then head -c $((at + 512)) "$dat" | seed fuzz_city chunk1+head2; fi
  at=$((at + 4 + len))
done
head -c $(($(size "$OUT/fuzz_city/chunk1") / 2)) "$dat" | seed fuzz_city cut

# The archive tools: the index after the magic, for the listing and the unpack; sample
# files as the writer's made-up items.
for f in "$OUT"/fuzz_archive/*; do tail -c +5 "$f" | seed fuzz_archive_list "$(basename "$f")"; done
for f in "$RES/post.vars" "$RES/backgrounds/qmr/list.txt" "$RES/demo.segments"; do
  seed fuzz_archive_writer "$(basename "$f")" < "$f"
done

# PNG import: the sample's pictures cut to 16 x 16 and exported as indexed PNGs (first byte
# 0: a PNG as it is), and sample pixels as the samples of a 16 x 16 PNG of every colour
# type, depth, interlacing and transparency (first byte odd, the next the form).
for name in dusk circuit orb; do
  head -c 256 "$RES/backgrounds/qmr/$name.chk" > "$WORK/$name.chk"
  cp "$RES/backgrounds/qmr/$name.pal" "$WORK/$name.pal"
  "$DEMOTOOL" chk export "$WORK/$name" "$WORK/$name.png" > /dev/null
  { bytes 0; cat "$WORK/$name.png"; } | seed fuzz_png_import "$name.png"
done
for form in $(seq 0 14); do
  # As it is; interlaced; transparent with its mask taken out.
  for way in "1 0x30" "1 0x70" "3 0xb0"; do
    set -- $way
    { bytes "$1" $((form | $2)); head -c 768 "$RES/backgrounds/qmr/dusk.chk"; } |
      seed fuzz_png_import "form-$form-$2"
  done
done

# OBJ import: the sample has no OBJ files, so the seeds are written here, with materials
# that name the sample scene's textures.
seed fuzz_obj_import cube <<'OBJ'
# a textured cube in two materials
mtllib city.mtl
v -1 -1 -1
v 1 -1 -1
v 1 1 -1
v -1 1 -1
v -1 -1 1
v 1 -1 1
v 1 1 1
v -1 1 1
vt 0 0
vt 1 0
vt 1 1
vt 0 1
vn 0 0 1
usemtl brick
f 1/1 2/2 3/3 4/4
f 5/1/1 8/4/1 7/3/1 6/2/1
usemtl windows
f 1//1 5//1 6//1 2//1
f -6 -2 -1 -5
f 3 7 8 4
g side
s 1
f 5 1 4 8
%%mtl
newmtl brick
Kd 0.8 0.5 0.4
map_Kd textures/cegla.png
newmtl windows
map_Kd okna.png
OBJ
seed fuzz_obj_import missing-library <<'OBJ'
mtllib missing.mtl
v 0 0 0
v 1 0 0
v 0 1 0
usemtl a
f 1 2 3
OBJ
echo "seeds written to $OUT: $(find "$OUT" -type f | wc -l) files"
