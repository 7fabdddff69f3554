#!/usr/bin/env bash
# Seeds the city frame-file fuzzer with the head of the sample tree's "city2.dat": its first
# four chunks whole, and the first 20000 bytes (a chunk cut off). The sample is written by
# the demotool given (the release build's); without one the fuzzer starts from nothing.
#   seed_city.sh DEMOTOOL CORPUS_DIR
set -euo pipefail
tool="$1"; corpus="$2"
mkdir -p "$corpus"
[ -s "$corpus/sample_chunks.dat" ] && exit 0
if [ ! -x "$tool" ]; then
  echo "no demotool at $tool: the city fuzzer runs unseeded"
  exit 0
fi
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
"$tool" sample "$tmp/tree/" > /dev/null
dat="$tmp/tree/city2.dat"
at=0
for _ in 1 2 3 4; do
  len=$(od -An -tu1 -j "$at" -N 4 "$dat" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }')
  at=$((at + 4 + len))
done
head -c "$at" "$dat" > "$corpus/sample_chunks.dat"
head -c 20000 "$dat" > "$corpus/sample_cut.dat"
