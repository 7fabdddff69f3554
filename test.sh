#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest: the release build
# (unit, end-to-end under Xvfb, benchmark smoke run), the unit tests (golden pictures
# included) under Address- and UndefinedBehaviorSanitizer, and each fuzz target for a few
# seconds.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh --video
jobs="$(nproc)"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"

# The sanitizer build has demotool too, so the golden picture tests run there as well.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_SANITIZE=ON \
  -DDEMO_APPS=ON -DDEMO_E2E=OFF -DDEMO_BENCH=OFF
cmake --build build-asan -j"$jobs"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_FUZZ=ON \
  -DDEMO_APPS=OFF -DDEMO_BENCH=OFF
cmake --build build-fuzz -j"$jobs"

status=0
ctest --test-dir build --output-on-failure -j"$jobs" || status=1
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" || status=1
ctest --test-dir build-fuzz --output-on-failure -j"$jobs" || status=1
exit $status
