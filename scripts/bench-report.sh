#!/usr/bin/env bash
# The performance report: builds bench and demotool when needed, runs the report cases
# (bench/bench_report.cpp) pinned to one core and prints a Markdown table of the medians:
# case, microseconds, multiple of the memory bound measured in the same process.
#
#   scripts/bench-report.sh [--core N] [--repetitions R] [--build DIR] [--filter REGEX]
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
core=2
repetitions=5
build="$here/build"
filter=""
while [ $# -gt 0 ]; do
  case "$1" in
    --core) core="$2"; shift 2 ;;
    --repetitions) repetitions="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --filter) filter="$2"; shift 2 ;;
    -h|--help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench-report.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
fi
cmake --build "$build" -j8 --target bench demotool > /dev/null

# The bound always runs first, so that every case has it to be read against.
regex='^report/bound/'
if [ -n "$filter" ]; then regex="$regex|^report/.*($filter)"; else regex="$regex|^report/"; fi

json="$(mktemp /tmp/bench-report-XXXXXX.json)"
trap 'rm -f "$json"' EXIT
(cd "$build" && taskset -c "$core" ./bench --benchmark_filter="$regex" \
  --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out_format=json --benchmark_out="$json" > /dev/null)

python3 - "$json" "$core" "$repetitions" <<'EOF'
import json, sys

path, core, reps = sys.argv[1:4]
data = json.load(open(path))
scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
medians = []
for b in data["benchmarks"]:
    # One repetition has no aggregates: its single run is the median.
    if (b.get("aggregate_name") != "median") if reps != "1" else (b.get("run_type") != "iteration"):
        continue
    name = b["run_name"].split("/manual_time")[0]
    medians.append((name, b["real_time"] * scale[b["time_unit"]]))
bound = next((us for name, us in medians if name.startswith("report/bound/")), None)
if bound is None:
    sys.exit("bench-report.sh: the memory bound did not run")

print(f"Medians of {reps} runs on core {core}; the bound is copying the 307,200-byte "
      f"32-bit picture ({bound:.2f} us).")
print()
print("| case | us | × bound |")
print("|---|---:|---:|")
for name, us in medians:
    label = name[len("report/"):]
    print(f"| {label} | {us:.1f} | {us / bound:.2f} |")
EOF
