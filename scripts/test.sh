#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (unit, end-to-end,
# GUI offscreen, the smoke test under Xvfb, and the bounded fuzz runs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh

# The sources are as clang-format makes them (.clang-format).
bash scripts/check-format.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"

export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

bash scripts/sanitize.sh

if [ -x scripts/fuzz.sh ]; then
  bash scripts/fuzz.sh
fi
