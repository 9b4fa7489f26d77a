#!/usr/bin/env bash
# The library as its users get it. From a finished build (default
# build/release): installs it into a temporary prefix and checks what is
# there and what is not; builds the consumer in tests/consumer against the
# prefix with find_package(DsParadox), against the build tree's own export,
# and with plain c++ and pkg-config, and runs each on a corpus table;
# compiles each installed header alone; builds the examples against the
# prefix and runs them. Then builds the libraries shared (default
# build/package), installs that, runs the consumer against it, and makes the
# Debian package with cpack: its contents are checked, and it is installed
# into the machine when that needs no password (and removed again), or
# unpacked into a temporary root otherwise, and its pdxtool --version run.
#
#   bash scripts/test-package.sh
#
# Environment: DS_JOBS (build jobs, default nproc), DS_STATIC_BUILD (the
# finished build, default build/release; configured and built if missing),
# DS_SHARED_BUILD (default build/package), DS_CORPUS_DIR (default
# ../shared/corpus).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

jobs=${DS_JOBS:-$(nproc)}
static_build=${DS_STATIC_BUILD:-build/release}
shared_build=${DS_SHARED_BUILD:-build/package}
corpus=${DS_CORPUS_DIR:-$(cd "$root/.." && pwd)/shared/corpus}
version=$(sed -n 's/^project(DsParadox VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt"; exit 1; }

work=$(mktemp -d)
deb_installed=0
cleanup() {
  if [ "$deb_installed" = 1 ]; then
    dpkg --purge dsparadox >/dev/null 2>&1 || sudo -n dpkg --purge dsparadox >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

passed=0 failed=0
check() {  # check NAME COMMAND...: one check, counted
  local name=$1
  shift
  if "$@" >"$work/check.out" 2>&1; then
    passed=$((passed + 1))
    echo "ok      $name"
  else
    failed=$((failed + 1))
    echo "FAILED  $name"
    sed 's/^/        /' "$work/check.out" | tail -30
  fi
}

# What the consumer prints for mtdemo/EMPLOYEE.DB: its fields, its first
# two records and the count (the corpus README lists them).
expected_employee() {
  printf 'Store #\tEmployee #\tEmployee Name\n'
  printf 'A\t1\tCynthia Elkins\n'
  printf 'A\t2\tJoseph Fenton\n'
  printf 'records: 21\n'
}
run_consumer() {  # run_consumer PROGRAM: EMPLOYEE.DB, and a table that is not there
  local program=$1
  diff <(expected_employee) <("$program" "$corpus/mtdemo" EMPLOYEE 2) || return 1
  if "$program" "$corpus/mtdemo" NO_SUCH_TABLE >"$work/missing.out" 2>&1; then
    echo "a missing table was opened"
    return 1
  fi
  grep -q '^dsparadox_consumer: ' "$work/missing.out" || { cat "$work/missing.out"; return 1; }
}

# --- the static build, installed --------------------------------------------
if [ ! -f "$static_build/CMakeCache.txt" ]; then
  cmake -S . -B "$static_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$static_build" -j "$jobs"
prefix=$work/prefix
cmake --install "$static_build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name dsparadox.pc -path '*/pkgconfig/*')")
libdir=$(dirname "$libdir")

installed_layout() {
  local f
  for f in bin/pdxtool include/dsparadox/engine/paradox/DsPdxApi.h \
           include/dsparadox/dataset/DsPdxTable.h include/dsparadox/engine/core/DsConsts.h \
           include/dsparadox/platform/db/db.h; do
    [ -f "$prefix/$f" ] || { echo "missing: $f"; return 1; }
  done
  for f in libdsparadox-platform.a libdsparadox-db.a libdsparadox-engine.a libdsparadox-dataset.a \
           cmake/DsParadox/DsParadoxConfig.cmake cmake/DsParadox/DsParadoxConfigVersion.cmake \
           cmake/DsParadox/DsParadoxTargets.cmake pkgconfig/dsparadox.pc; do
    [ -f "$libdir/$f" ] || { echo "missing: $libdir/$f"; return 1; }
  done
  # Private headers, the installer and the test and benchmark programs stay out.
  for f in engine/paradox/PdxCrypt.h engine/expr/DsDbParser.h engine/core/DsDbUtils.h \
           platform/ansi_detail.h tools/pdxtool/table.h; do
    [ ! -e "$prefix/include/dsparadox/$f" ] || { echo "installed: $f"; return 1; }
  done
  if find "$prefix" -name 'MVDllInstaller*' -o -name '*_tests' -o -name '*bench*' | grep .; then
    return 1
  fi
}
check "install: the public files, no private ones" installed_layout

pdxtool_version() {  # pdxtool_version PROGRAM
  local out
  out=$("$@" --version)
  case $out in
    "pdxtool $version ("*) ;;
    *) echo "pdxtool --version: $out (expected version $version)"; return 1 ;;
  esac
}
check "install: pdxtool --version is $version" pdxtool_version "$prefix/bin/pdxtool"

headers_alone() {
  local n=0 h
  while IFS= read -r h; do
    rel=${h#"$prefix/include/dsparadox/"}
    printf '#include "%s"\n#include "%s"\n' "$rel" "$rel" |
      c++ -fsyntax-only -Wall -Wextra -Werror $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags dsparadox) \
        -x c++ - || { echo "does not compile alone: $rel"; return 1; }
    n=$((n + 1))
  done < <(find "$prefix/include/dsparadox" -name '*.h' | sort)
  [ "$n" -gt 20 ] || { echo "only $n headers installed"; return 1; }
  echo "$n headers"
}
check "install: each public header compiles alone" headers_alone

cmake_consumer() {  # cmake_consumer BUILD_FOLDER CMAKE_ARGS...
  local build=$1
  shift
  cmake -S tests/consumer -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" &&
    cmake --build "$build" && run_consumer "$build/dsparadox_consumer"
}
check "find_package against the prefix" cmake_consumer "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix"
check "find_package against the build tree" cmake_consumer "$work/consumer-tree" \
  -DDsParadox_DIR="$(cd "$static_build" && pwd)"

version_refused() {  # a consumer asking for the next major version is refused
  mkdir -p "$work/next"
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(next CXX)\nfind_package(DsParadox %s CONFIG REQUIRED)\n' \
    "$(( ${version%%.*} + 1 )).0" >"$work/next/CMakeLists.txt"
  if cmake -S "$work/next" -B "$work/next/build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/next.log" 2>&1; then
    echo "version $(( ${version%%.*} + 1 )).0 was accepted"
    return 1
  fi
  grep -q 'compatible with requested version' "$work/next.log" || { cat "$work/next.log"; return 1; }
}
check "find_package refuses another major version" version_refused

pkg_config_consumer() {
  local flags
  flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs dsparadox)
  # shellcheck disable=SC2086
  c++ -O1 tests/consumer/main.cpp $flags -o "$work/consumer-pc" && run_consumer "$work/consumer-pc" &&
    [ "$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --modversion dsparadox)" = "$version" ]
}
check "pkg-config: c++ \$(pkg-config --cflags --libs dsparadox)" pkg_config_consumer

examples() {
  local d
  for d in table_walk dataset_edit; do
    cmake -S "examples/$d" -B "$work/ex-$d" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null &&
      cmake --build "$work/ex-$d" >/dev/null || return 1
  done
  "$work/ex-table_walk/table_walk" "$corpus/mtdemo/EMPLOYEE.DB" >"$work/walk.out" || return 1
  head -2 "$work/walk.out" | diff - <(expected_employee | head -2) || return 1
  [ "$(tail -1 "$work/walk.out")" = "21 records" ] || { tail -1 "$work/walk.out"; return 1; }
  mkdir -p "$work/stock"
  "$work/ex-dataset_edit/dataset_edit" "$work/stock" >"$work/edit.out" || return 1
  diff - "$work/edit.out" <<'OUT'
bolt       4  reorder
nut        7  reorder
washer    10
screw     13
hinge     16
5 records
OUT
}
check "examples built against the prefix and run" examples

# --- the shared build, installed and packaged ---------------------------------
cmake -S . -B "$shared_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_SHARED_LIBS=ON \
  -DDS_BUILD_TESTS=OFF -DDS_BUILD_BENCH=OFF -DDS_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$shared_build" -j "$jobs" --target dsdataset pdxtool
shared_prefix=$work/shared-prefix
cmake --install "$shared_build" --prefix "$shared_prefix" >/dev/null

shared_layout() {
  local lib
  for lib in platform db engine dataset; do
    find "$shared_prefix" -name "libdsparadox-$lib.so.$version" | grep -q . || { echo "no libdsparadox-$lib.so.$version"; return 1; }
    find "$shared_prefix" -name "libdsparadox-$lib.so.${version%%.*}" | grep -q . || { echo "no soname link for $lib"; return 1; }
  done
  ! find "$shared_prefix" -name '*.a' | grep .
}
check "shared: libraries with version and soname" shared_layout
check "shared: pdxtool --version" pdxtool_version "$shared_prefix/bin/pdxtool"
check "shared: find_package against the prefix" cmake_consumer "$work/consumer-shared" \
  -DCMAKE_PREFIX_PATH="$shared_prefix"

(cd "$shared_build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(find "$shared_build/package" -maxdepth 1 -name "dsparadox_${version}_*.deb" | head -1)
deb_contents() {
  [ -n "$deb" ] || { echo "no .deb made"; return 1; }
  dpkg-deb --contents "$deb" >"$work/contents"
  local f
  for f in ./usr/bin/pdxtool ./usr/include/dsparadox/engine/paradox/DsPdxApi.h \
           "/libdsparadox-engine.so.$version" /cmake/DsParadox/DsParadoxConfig.cmake /pkgconfig/dsparadox.pc; do
    grep -qF "$f" "$work/contents" || { echo "not in the package: $f"; return 1; }
  done
  if grep -E 'MVDllInstaller|PdxCrypt\.h|_tests' "$work/contents"; then return 1; fi
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || return 1
  dpkg-deb -f "$deb" Depends | grep -q 'libicu' || { echo "Depends: $(dpkg-deb -f "$deb" Depends)"; return 1; }
}
check "deb: contents and dependencies ($(basename "${deb:-none}"))" deb_contents

as_root=""
if [ "$(id -u)" = 0 ]; then
  as_root=" "
elif sudo -n true 2>/dev/null; then
  as_root="sudo -n"
fi
# A dsparadox installed before is left alone: the package is unpacked instead.
if [ -n "$as_root" ] && ! dpkg-query -W -f='${Status}' dsparadox 2>/dev/null | grep -q 'ok installed'; then
  deb_in_system() {
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq "$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")" \
      >/dev/null || return 1
    deb_installed=1
    pdxtool_version /usr/bin/pdxtool &&
      cmake_consumer "$work/consumer-system"
  }
  check "deb: installed with apt, pdxtool --version and find_package" deb_in_system
  if [ "$deb_installed" = 1 ]; then
    # shellcheck disable=SC2086
    $as_root dpkg --purge dsparadox >/dev/null && deb_installed=0
  fi
else
  deb_unpacked() {
    dpkg-deb -x "$deb" "$work/root" &&
      LD_LIBRARY_PATH=$(dirname "$(find "$work/root" -name "libdsparadox-engine.so.$version")") \
        pdxtool_version "$work/root/usr/bin/pdxtool"
  }
  check "deb: unpacked, pdxtool --version" deb_unpacked
fi

echo "package: $passed passed, $failed failed"
[ "$failed" = 0 ]
