#!/usr/bin/env bash
# Runs the installer on the bundled example and shows what it did.
#
# Makes, in a temporary folder:
#   Дистрибутив/                   the distribution folder: MVDllInstaller, its
#                                  source registry Modules.DB (from
#                                  examples/distribution/modules.tsv) and the
#                                  stand-in module files examples/distribution/*.dll
#   Program Files (x86)/Marvenda/  the host, with the host registry
#                                  MarvBases/Modules.DB (from examples/modules.tsv)
#                                  and an old Sklad.dll
# then runs the installer with ProgramFiles(x86) pointing at that Program
# Files folder, and shows its message, the host registry before and after
# (pdxtool dump) and the host folder's module files.
#
# Usage: scripts/example-run.sh PATH_TO_PDXTOOL PATH_TO_MVDLLINSTALLER
set -euo pipefail
tool=${1:?usage: scripts/example-run.sh PATH_TO_PDXTOOL PATH_TO_MVDLLINSTALLER}
installer=${2:?usage: scripts/example-run.sh PATH_TO_PDXTOOL PATH_TO_MVDLLINSTALLER}
root=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dist="$work/Дистрибутив"
pf="$work/Program Files (x86)"
host="$pf/Marvenda"
mkdir -p "$dist" "$host/MarvBases"

make_registry() {  # TABLE TSV
  "$tool" create "$1" --level 7 --codepage Pdox_ANSI_Cyrillic \
    --field Name:A:40 --field Path:A:127 --field Type:A:1 --field Active:L \
    --field Description:A:255 >/dev/null
  "$tool" load "$1" --codepage Pdox_ANSI_Cyrillic <"$2" >/dev/null
}
cp "$installer" "$dist/MVDllInstaller"
cp "$root"/examples/distribution/*.dll "$root/examples/distribution/readme.txt" "$dist/"
make_registry "$dist/Modules.DB" "$root/examples/distribution/modules.tsv"
make_registry "$host/MarvBases/Modules.DB" "$root/examples/modules.tsv"
echo "Stand-in for the Marvenda module Sklad.dll (old version)" >"$host/Sklad.dll"

show() { "$tool" dump "$1" --codepage Pdox_ANSI_Cyrillic | sed 's/^/  /'; }
echo "Distribution folder: $(cd "$dist" && ls | tr '\n' ' ')"
echo "Source registry (beside the installer):"
show "$dist/Modules.DB"
echo "Host registry before ($host/MarvBases/Modules.DB):"
show "$host/MarvBases/Modules.DB"
echo
echo "Running the installer; its message box:"
status=0
env "ProgramFiles(x86)=$pf" "$dist/MVDllInstaller" 2>&1 | sed 's/^/  /' || status=$?
echo "  (exit code $status)"
echo
echo "Host registry after (the records of Sklad.dll and Salary.dll overwritten, Delivery.dll appended):"
show "$host/MarvBases/Modules.DB"
echo "Module files in the host folder:"
for f in "$host"/*.dll; do echo "  $(basename "$f"): $(cat "$f")"; done
