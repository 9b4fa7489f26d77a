#!/usr/bin/env bash
# Builds the project and runs what exists of the main job on the bundled
# example. The installer itself is not built yet; today this builds the
# example module registry (examples/modules.tsv) with the table inspector
# pdxtool and shows its header and records.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)" --target pdxtool

bash scripts/example-run.sh build/release/tools/pdxtool/pdxtool
