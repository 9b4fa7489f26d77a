#!/usr/bin/env bash
# Builds the project and runs the main job on the bundled example: the
# installer MVDllInstaller merges a distribution's module registry into a
# host registry in a temporary Program Files folder and copies the module
# files (see scripts/example-run.sh for the folder tree it makes).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# The build's own output goes to a log, so that the example's fits on one
# screen; a failed build shows the end of it.
mkdir -p build
log=build/example-build.log
echo "Building pdxtool and MVDllInstaller (output in $log) ..."
if ! { cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build build/release -j "$(nproc)" --target pdxtool MVDllInstaller; } >"$log" 2>&1; then
  tail -n 30 "$log"
  echo "The build failed; the whole output is in $log." >&2
  exit 1
fi
echo

bash scripts/example-run.sh build/release/tools/pdxtool/pdxtool build/release/installer/MVDllInstaller
