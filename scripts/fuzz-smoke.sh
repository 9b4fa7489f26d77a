#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz (the whole project
# instrumented with -fsanitize=fuzzer-no-link,address,undefined) and runs
# each target for the given number of seconds (default 60). Exits non-zero
# when a target finds a crash, a leak, a timeout or undefined behaviour; the
# reproducer is left in build/fuzz/artifacts/.
#
# Usage: scripts/fuzz-smoke.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-60}
shift || true

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDS_BUILD_FUZZ=ON -DDS_BUILD_TESTS=OFF -DDS_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # Every ds_add_fuzzer() target of fuzz/CMakeLists.txt.
  mapfile -t targets < <(sed -n 's/^ *ds_add_fuzzer(\([A-Za-z0-9_]*\).*/\1/p' fuzz/CMakeLists.txt)
fi
# The seed generator of the table-writing targets is built with them.
build_targets=("${targets[@]}")
for t in "${targets[@]}"; do
  case $t in pdx_write_fuzzer | pdx_journal_fuzzer | pdx_repair_fuzzer)
    build_targets+=(pdx_fuzz_seeds)
    break
    ;;
  esac
done
cmake --build build/fuzz -j "$(nproc)" --target "${build_targets[@]}"

# Seeds of the table fuzzer: every table of the shared corpus, with its memo
# file appended after the separator the fuzzer splits on. They are built in
# the build folder; the corpus itself is only read.
corpus_dir=${DS_CORPUS_DIR:-$root/../shared/corpus}
table_seeds=build/fuzz/seeds/pdx_table_fuzzer
rm -rf "$table_seeds"
mkdir -p "$table_seeds"
if [ -d "$corpus_dir" ]; then
  n=0
  while IFS= read -r -d '' db; do
    n=$((n + 1))
    seed="$table_seeds/seed$n"
    cat "$db" >"$seed"
    for mb in "${db%.*}.mb" "${db%.*}.MB"; do
      if [ -f "$mb" ]; then
        printf '@@PDXMB@@' >>"$seed"
        cat "$mb" >>"$seed"
        break
      fi
    done
  done < <(find "$corpus_dir" -type f \( -iname '*.db' \) -print0 | sort -z)
else
  echo "fuzz-smoke: no corpus at $corpus_dir; the table fuzzer starts from nothing" >&2
fi

# Seeds of the targets that write, check and repair tables: tables made by
# the engine from fixed recipes, damaged copies, operation scripts and
# journals of changes cut short (pdx_fuzz_seeds), and every table of the
# corpus with its primary index and memo file, in the layout of
# fuzz/fuzz_tables.h (the write target's with an operation script).
if [[ " ${build_targets[*]} " == *" pdx_fuzz_seeds "* ]]; then
  gen=build/fuzz/seeds
  rm -rf "$gen/pdx_write_fuzzer" "$gen/pdx_repair_fuzzer" "$gen/pdx_journal_fuzzer" "$gen/scripts"
  mkdir -p "$gen/pdx_write_fuzzer" "$gen/pdx_repair_fuzzer" "$gen/pdx_journal_fuzzer" "$gen/scripts"
  build/fuzz/fuzz/pdx_fuzz_seeds "$gen"
  companion() { # companion TABLE EXT: the file beside TABLE with ending EXT in either case
    local base=${1%.*} ext
    for ext in "$2" "${2^^}"; do
      if [ -f "$base.$ext" ]; then
        echo "$base.$ext"
        return
      fi
    done
  }
  if [ -d "$corpus_dir" ]; then
    n=0
    while IFS= read -r -d '' db; do
      n=$((n + 1))
      seed="$gen/pdx_repair_fuzzer/corpus$n"
      cat "$db" >"$seed"
      px=$(companion "$db" px)
      mb=$(companion "$db" mb)
      if [ -n "$px" ]; then
        printf '@@PDXPX@@' >>"$seed"
        cat "$px" >>"$seed"
      fi
      if [ -n "$mb" ]; then
        printf '@@PDXMB@@' >>"$seed"
        cat "$mb" >>"$seed"
      fi
      for ops in "$gen"/scripts/ops0 "$gen"/scripts/ops4; do
        out="$gen/pdx_write_fuzzer/corpus$n-${ops##*/}"
        cat "$seed" >"$out"
        printf '@@PDXOPS@@' >>"$out"
        cat "$ops" >>"$out"
      done
    done < <(find "$corpus_dir" -type f \( -iname '*.db' \) -print0 | sort -z)
  fi
fi

mkdir -p build/fuzz/artifacts
status=0
for t in "${targets[@]}"; do
  work=build/fuzz/corpus/$t
  mkdir -p "$work"
  dirs=("$work")
  for d in "fuzz/seeds/$t" "build/fuzz/seeds/$t"; do
    [ -d "$d" ] && dirs+=("$d")
  done
  echo "== $t: ${seconds}s"
  if ! "build/fuzz/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=131072 -print_final_stats=1 -artifact_prefix="build/fuzz/artifacts/$t-" \
      "${dirs[@]}" 2>"build/fuzz/$t.log"; then
    echo "fuzz-smoke: $t failed; see build/fuzz/$t.log" >&2
    tail -n 40 "build/fuzz/$t.log" >&2
    status=1
  else
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|Done [0-9]+ runs)' "build/fuzz/$t.log" || true
  fi
done
exit $status
