#!/usr/bin/env bash
# Installs the build and test dependencies on a Debian machine, skipping what
# is already there. Needs root (apt-get). With arguments, installs those
# packages instead of the default set.
#
# Usage: scripts/install-deps.sh [PACKAGE...]
set -euo pipefail

default_packages=(
  cmake ninja-build g++ pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev pxlib-dev libsqlite3-dev sqlite3
  clang libclang-rt-14-dev
  dpkg-dev file
)
if [ $# -gt 0 ]; then
  packages=("$@")
else
  packages=("${default_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
