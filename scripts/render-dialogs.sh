#!/usr/bin/env bash
# Renders every dialog of the panel against the simulated controller into PNG files,
# offscreen (no display needed): bash scripts/render-dialogs.sh [OUTDIR] (default
# build/dialogs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target render-dialogs -j "$(nproc)"

out=${1:-build/dialogs}
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} build/tests/render/render-dialogs "$out"
