#!/usr/bin/env bash
# Builds the project and runs the main job on the bundled example: the
# installer MVDllInstaller merges a distribution's module registry into a
# host registry in a temporary Program Files folder and copies the module
# files (see scripts/example-run.sh for the folder tree it makes).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)" --target pdxtool MVDllInstaller

bash scripts/example-run.sh build/release/tools/pdxtool/pdxtool build/release/installer/MVDllInstaller
