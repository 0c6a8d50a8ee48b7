#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts Brenhavel with the
# arguments given.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBH_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target brenhavel
exec "$build/code/main/brenhavel" "$@"
