#!/usr/bin/env bash
# Prints the build folder whose compile_commands.json the naming tools read:
# $BH_NAMING_BUILD if set, else build/asan when it has one, else build/naming,
# configured here (configuring only; nothing is built).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BH_NAMING_BUILD:-}
if [[ -z "$build" ]]; then
  build=build/asan
  [[ -f "$build/compile_commands.json" ]] || build=build/naming
fi
if [[ ! -f "$build/compile_commands.json" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBH_BUILD_BENCH=OFF \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >&2
fi
echo "$build"
