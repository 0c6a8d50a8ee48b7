#!/usr/bin/env bash
# Renames code/ and tests/ to the naming rule of .clang-tidy, mechanically:
# clang-tidy's fixes for readability-identifier-naming over every source of
# the compile_commands.json, merged (a header seen from many sources is edited
# once) and applied, then clang-format on what changed. Run it when no one
# else is editing, then build and run every test.
#
# Usage: rename-to-naming-rule.sh [FOLDER...]   (default: code tests)
#        BH_NAMING_JOBS=N sets the parallel runs (3).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${BH_NAMING_JOBS:-3}
folders=("$@")
((${#folders[@]})) || folders=(code tests)

build=$(scripts/naming-compile-commands.sh)
pattern="^$root/($(printf '%s\n' "${folders[@]%/}" | paste -sd'|'))/"
start=$(date +%s)
# The headers of every folder named are edited, also when a source of another includes them.
nice -n 5 run-clang-tidy-14 -quiet -p "$build" -j "$jobs" -fix \
  -clang-tidy-binary "$(command -v clang-tidy-14)" \
  -clang-apply-replacements-binary "$(command -v clang-apply-replacements-14)" \
  -checks='-*,readability-identifier-naming' \
  -header-filter="$pattern" "$pattern" >/dev/null || true
mapfile -t changed < <(git diff --name-only -- "${folders[@]}" | grep -E '\.(cpp|h)$' || true)
((${#changed[@]})) && clang-format-14 -i "${changed[@]}"
echo "rename: ${#changed[@]} file(s) renamed in $(($(date +%s) - start)) s; build and test before committing"
