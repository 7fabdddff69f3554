#!/usr/bin/env bash
# Renders the strip at the given times through `demotool render` and tiles the frames into one
# picture, four to a row, for looking at a segment as its audience sees it.
#   scripts/contact-sheet.sh RESOURCE_DIR OUT.png T1 [T2 ...] [-- RENDER_OPTIONS...]
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 RESOURCE_DIR OUT.png T1 [T2 ...] [-- RENDER_OPTIONS...]" >&2; exit 2; }
here="$(cd "$(dirname "$0")/.." && pwd)"
tool="${DEMOTOOL:-$here/build/demotool}"
res="$1"; out="$2"; shift 2
times=(); while [ $# -gt 0 ] && [ "$1" != "--" ]; do times+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
i=0
for t in "${times[@]}"; do
  "$tool" render --resource "$res" --time "$t" --png "$tmp/f$(printf %03d $i).png" "$@" > /dev/null
  i=$((i + 1))
done
cols=$(( i < 4 ? i : 4 )); rows=$(( (i + cols - 1) / cols ))
ffmpeg -loglevel error -y -i "$tmp/f%03d.png" -vf "tile=${cols}x${rows}:padding=4" -frames:v 1 "$out"
