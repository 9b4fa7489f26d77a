#!/usr/bin/env bash
# Builds the example module registry with pdxtool and shows it: creates
# Modules.DB with the registry's layout (level 7, code page
# Pdox_ANSI_Cyrillic) in a temporary folder, loads examples/modules.tsv into
# it, and prints `pdxtool info` and `pdxtool dump` of the table.
#
# Usage: scripts/example-run.sh PATH_TO_PDXTOOL
set -euo pipefail
tool=${1:?usage: scripts/example-run.sh PATH_TO_PDXTOOL}
root=$(cd "$(dirname "$0")/.." && pwd)

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
table="$dir/Modules.DB"

"$tool" create "$table" --level 7 --codepage Pdox_ANSI_Cyrillic \
  --field Name:A:40 --field Path:A:127 --field Type:A:1 --field Active:L \
  --field Description:A:255
"$tool" load "$table" --codepage Pdox_ANSI_Cyrillic <"$root/examples/modules.tsv"
echo
"$tool" info "$table" --codepage Pdox_ANSI_Cyrillic
echo
"$tool" dump "$table" --codepage Pdox_ANSI_Cyrillic
