#!/usr/bin/env bash
# Runs every libFuzzer target at once for MINUTES minutes (default 10) and reports, per
# target, the executions, the executions per second and the findings (crashes, leaks,
# timeouts, out-of-memory inputs). Each target starts from its seeds (tests/fuzz/seeds/)
# and its corpus in build-fuzz/corpus_<target>/, which keeps what it finds new between
# runs. Findings are written to build-fuzz/findings/<target>/; the exit status is 1 when
# there is any.
#   scripts/fuzz.sh [MINUTES]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-10}"
[[ "$minutes" =~ ^[0-9]+$ ]] && [ "$minutes" -gt 0 ] || { echo "usage: scripts/fuzz.sh [MINUTES]" >&2; exit 2; }

./scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_FUZZ=ON \
  -DDEMO_APPS=OFF -DDEMO_BENCH=OFF > /dev/null
cmake --build build-fuzz -j"$(nproc)" > /dev/null

out="build-fuzz/findings"
rm -rf "$out"
mkdir -p "$out"
targets=()
for src in tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done

pids=()
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus_$t" "$out/$t"
  ./build-fuzz/"$t" -max_total_time=$((minutes * 60)) -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -close_fd_mask=2 -artifact_prefix="$out/$t/" \
    "build-fuzz/corpus_$t" "tests/fuzz/seeds/$t" > "$out/$t.log" 2>&1 &
  pids+=($!)
done
echo "fuzzing ${#targets[@]} targets for $minutes min; logs in $out/"
for pid in "${pids[@]}"; do wait "$pid" || true; done

status=0
printf '%-22s %14s %10s  %s\n' target executions exec/s findings
for t in "${targets[@]}"; do
  log="$out/$t.log"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)"
  found="$(find "$out/$t" -type f | wc -l)"
  printf '%-22s %14s %10s  %s\n' "$t" "${runs:-?}" "${rate:-?}" "$found"
  [ "$found" -eq 0 ] && [ -n "$runs" ] || status=1
done
find "$out" -mindepth 2 -type f -printf '  %p\n'
exit $status
