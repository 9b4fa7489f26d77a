#!/usr/bin/env bash
# Builds everything and runs every test: a plain optimised build, the
# installed library and its Debian package (scripts/test-package.sh), a short run
# of the libFuzzer targets, the Windows cross-build under Wine, and last a
# build under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$jobs"
ctest --test-dir build/release -j "$jobs" --output-on-failure

# The library installed and used as its users do: find_package and
# pkg-config consumers, each public header alone, the examples, a shared
# build and its Debian package.
bash scripts/test-package.sh

# A short run of every libFuzzer target (clang), seeded from the shared corpus.
bash scripts/fuzz-smoke.sh "${DS_FUZZ_SECONDS:-60}"

# The same sources on Windows: MinGW-w64 cross-build, every test program under
# Wine, and pdxtool.exe's dumps of the corpus compared with the native ones.
bash scripts/test-windows.sh

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDS_SANITIZE=ON -DDS_BUILD_BENCH=OFF
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -j "$jobs" --output-on-failure
