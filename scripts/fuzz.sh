#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each for SECONDS
# (default 60), several at once, starting from its seed corpus in
# fuzz/corpus/<name>/ (copied: the run never changes the committed corpus).
# Fails when a target finds a crash, a leak, a time-out or an out-of-memory;
# the input that did it is kept in build/fuzz/artifacts/.
# Usage: scripts/fuzz.sh [SECONDS] [NAME...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is missing, the fuzz targets are not run"
  exit 0
fi

build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBH_FUZZ=ON >/dev/null
names=("$@")
if ((${#names[@]} == 0)); then
  mapfile -t names < <(cmake --build "$build" --target help | grep -o 'brenhavel-fuzz-[a-z0-9_-]*' | sed 's/^brenhavel-fuzz-//' | sort -u)
fi
if ((${#names[@]} == 0)); then
  echo "fuzz: no targets"
  exit 0
fi
cmake --build "$build" --target "${names[@]/#/brenhavel-fuzz-}"

work="$build/run"
artifacts="$build/artifacts"
rm -rf "$work"
mkdir -p "$work" "$artifacts"

# One target a processor: each fuzzer runs on one thread, and nothing else of
# the test run is left by then.
parallel=$(nproc)

run_one() {
  local name=$1
  local corpus="$work/$name"
  mkdir -p "$corpus"
  if [[ -d fuzz/corpus/$name ]]; then
    cp -r "fuzz/corpus/$name/." "$corpus/"
  fi
  local dict=()
  if [[ -f fuzz/$name.dict ]]; then
    dict=(-dict="fuzz/$name.dict")
  fi
  if "$build/fuzz/brenhavel-fuzz-$name" "$corpus" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/$name-" >"$work/$name.log" 2>&1; then
    echo "fuzz: $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name.log" | grep -o '[0-9]*$') runs, nothing found"
  else
    echo "fuzz: $name FAILED; log:"
    tail -60 "$work/$name.log"
    return 1
  fi
}

export build work artifacts seconds
export -f run_one
printf '%s\n' "${names[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one "$1"' _ {}
