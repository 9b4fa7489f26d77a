#!/usr/bin/env bash
# The same sources on Windows: cross-builds the engine, its tests and pdxtool
# with MinGW-w64 into build/win and runs the tests under Wine, inside one
# virtual X display, with a Wine prefix of its own. Then compares
# `pdxtool.exe dump` of every corpus table under Wine with the native
# pdxtool's output, byte for byte. Last, installs the cross-build into a
# prefix of its own, builds tests/consumer against it with find_package and
# runs it under Wine on a corpus table.
#
# Installs the cross compiler, Wine, Xvfb and xdotool from Debian's packages
# when they are missing (needs root for that).
#
#   bash scripts/test-windows.sh
#
# Environment: DS_JOBS (build jobs, default nproc), DS_WIN_BUILD (the cross
# build folder, default build/win), DS_NATIVE_BUILD (the native build whose
# pdxtool is compared, default build/release; configured if missing, and
# pdxtool built there).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh cmake ninja-build googletest g++-mingw-w64-x86-64-posix \
  wine xvfb xauth xdotool

jobs=${DS_JOBS:-$(nproc)}
build=${DS_WIN_BUILD:-build/win}
native=${DS_NATIVE_BUILD:-build/release}
test_timeout=600  # seconds for any one Wine call

start=$(date +%s)

# --- Cross-build -----------------------------------------------------------
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DDS_BUILD_BENCH=OFF \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=timeout;--kill-after=10;$test_timeout;wine" \
  -DDS_CROSS_TEST_TIMEOUT="$test_timeout"
cmake --build "$build" -j "$jobs"

# The installed library as a Windows user's project finds it (static
# libraries on Windows). The toolchain looks for packages only under its
# own root, so the package folder is named outright.
win_prefix="$build/package-prefix"
rm -rf "$win_prefix" "$build/consumer"
cmake --install "$build" --prefix "$win_prefix" >/dev/null
cmake -S tests/consumer -B "$build/consumer" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DDsParadox_DIR="$(cd "$win_prefix" && pwd)/lib/cmake/DsParadox" >/dev/null
cmake --build "$build/consumer"

# The native pdxtool, for the comparison below.
have_pdxtool=0
if [ -f "$build/tools/pdxtool/pdxtool.exe" ]; then
  if [ ! -f "$native/CMakeCache.txt" ]; then
    cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$native" -j "$jobs" --target pdxtool
  have_pdxtool=1
fi

built=$(date +%s)

# --- Tests under Wine --------------------------------------------------------
# Wine writes file names in the encoding of the Unix locale: UTF-8, so that
# names outside ASCII can be made whatever locale the caller runs in.
export LC_ALL=C.UTF-8
# Wine keeps its user profile under the home folder's name.
if [ -z "${HOME:-}" ]; then
  HOME=$(getent passwd "$(id -u)" | cut -d: -f6)
  export HOME
fi
export WINEPREFIX="$(cd "$build" && pwd)/wineprefix"
mkdir -p "$WINEPREFIX"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer dialogs while the prefix is made, and no debugger
# started on a crash (it would wait for the timeout): the crash ends the
# program with a failure at once.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export DS_TEST_TIMEOUT=$test_timeout
DS_BUILD=$(cd "$build" && pwd) DS_NATIVE=$(cd "$native" && pwd)
export DS_BUILD DS_NATIVE
export DS_HAVE_PDXTOOL=$have_pdxtool
export DS_CORPUS=${DS_CORPUS_DIR:-$(cd "$root/.." && pwd)/shared/corpus}

# One X session for every Wine call. Wine's server and the processes that
# wineboot leaves behind would otherwise hold CTest's pipes open: the server
# is started persistent and the prefix made first, each with its output sent
# away, and the server is stopped at the end.
xvfb-run -a -s "-screen 0 1024x768x24" bash -euo pipefail -c '
  stop_wine() { timeout 30 wineserver -k >/dev/null 2>&1 || true; }
  trap stop_wine EXIT
  timeout 60 wineserver -p >/dev/null 2>&1 </dev/null
  timeout "$DS_TEST_TIMEOUT" wine wineboot --init >/dev/null 2>&1 </dev/null

  # The message-box watcher: Return (the OK button) is pressed on every
  # window whose title begins with "dstest ", once it has the focus, until it
  # is gone (a box takes no keys during its first moments); the title is
  # logged before each press.
  box_log="$DS_BUILD/message_boxes.log"
  : >"$box_log"
  (
    while :; do
      for w in $(xdotool search --onlyvisible --name "^dstest " 2>/dev/null); do
        xdotool windowfocus --sync "$w" >/dev/null 2>&1 || continue
        [ "$(xdotool getwindowfocus 2>/dev/null)" = "$w" ] || continue
        xdotool getwindowname "$w" >>"$box_log" 2>/dev/null || continue
        xdotool key Return >/dev/null 2>&1 || true
      done
      sleep 0.3
    done
  ) >/dev/null 2>&1 </dev/null &
  watcher=$!
  trap "kill $watcher 2>/dev/null || true; stop_wine" EXIT
  export DS_MESSAGE_BOX_LOG="Z:$(printf "%s" "$box_log" | tr / "\\\\")"

  ctest --test-dir "$DS_BUILD" --output-on-failure --timeout "$DS_TEST_TIMEOUT" \
    && ctest_rc=0 || ctest_rc=$?

  # The consumer built against the installed cross-build, on a corpus table:
  # its fields, first two records and count, as the corpus lists them.
  consumer_rc=0
  winfolder="Z:$(printf "%s" "$DS_CORPUS/mtdemo" | tr / "\\\\")"
  timeout "$DS_TEST_TIMEOUT" wine "$DS_BUILD/consumer/dsparadox_consumer.exe" "$winfolder" EMPLOYEE 2 \
    </dev/null 2>"$DS_BUILD/consumer.err" | tr -d "\r" >"$DS_BUILD/consumer.out" || consumer_rc=1
  printf "Store #\tEmployee #\tEmployee Name\nA\t1\tCynthia Elkins\nA\t2\tJoseph Fenton\nrecords: 21\n" \
    | diff - "$DS_BUILD/consumer.out" || consumer_rc=1
  if [ "$consumer_rc" = 0 ]; then
    echo "installed library: the consumer under Wine read the corpus table"
  else
    echo "installed library: the consumer under Wine FAILED"
    cat "$DS_BUILD/consumer.err" || true
  fi

  # pdxtool: the dump of every corpus table, Windows against native.
  rm -f "$DS_BUILD/pdxtool-compare.txt"
  if [ "$DS_HAVE_PDXTOOL" = 1 ]; then
    native_tool="$DS_NATIVE/tools/pdxtool/pdxtool"
    win_tool="$DS_BUILD/tools/pdxtool/pdxtool.exe"
    out=$(mktemp -d)
    trap "kill $watcher 2>/dev/null || true; stop_wine; rm -rf \"$out\"" EXIT
    passed=0 failed=0
    while IFS= read -r -d "" table; do
      rel=${table#"$DS_CORPUS"/}
      winpath="Z:$(printf "%s" "$table" | tr / "\\\\")"
      "$native_tool" dump "$table" >"$out/native" 2>"$out/native.err" && native_rc=0 || native_rc=$?
      timeout "$DS_TEST_TIMEOUT" wine "$win_tool" dump "$winpath" >"$out/win" 2>"$out/win.err" </dev/null \
        && win_rc=0 || win_rc=$?
      if [ "$native_rc" = "$win_rc" ] && cmp -s "$out/native" "$out/win"; then
        passed=$((passed + 1))
      else
        failed=$((failed + 1))
        echo "pdxtool dump differs on $rel (exit native $native_rc, Windows $win_rc):"
        diff <(od -c "$out/native") <(od -c "$out/win") | head -20 || true
        head -5 "$out/win.err" || true
      fi
    done < <(find "$DS_CORPUS" -iname "*.db" -print0 | sort -z)
    echo "pdxtool dump of $((passed + failed)) corpus tables, Windows against native:"
    echo "pdxtool: $passed passed, $failed failed" >"$DS_BUILD/pdxtool-compare.txt"
    [ "$failed" = 0 ] || exit 1
  else
    echo "pdxtool not built: dump comparison skipped"
  fi
  [ "$ctest_rc" = 0 ] || exit "$ctest_rc"
  exit "$consumer_rc"
' && wine_rc=0 || wine_rc=$?

end=$(date +%s)
echo "Windows build $((built - start)) s, tests under Wine $((end - built)) s"
# The comparison's count closes the output.
if [ -f "$DS_BUILD/pdxtool-compare.txt" ]; then cat "$DS_BUILD/pdxtool-compare.txt"; fi
exit "$wine_rc"
