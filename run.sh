#!/usr/bin/env bash
# Installs what is missing, builds, writes the sample resource tree if absent, runs the demo.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
if [ ! -d resource ]; then
  ./build/demotool sample resource
fi
exec ./build/demo "$@"
