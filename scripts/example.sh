#!/usr/bin/env bash
# Builds the project and runs what exists of the main job on the bundled
# example. The installer itself is not built yet; today this runs the table
# inspector over the example module registry.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)"

if [ ! -x build/release/tools/pdxtool ]; then
  echo "The installer and the table inspector are not built yet: only the engine libraries and their tests exist."
  exit 0
fi
