#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build/asan
# The benchmarks are built too, so that they keep compiling; they are not run here.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBH_SANITIZE=ON -DBH_BUILD_BENCH=ON
cmake --build "$build"

# Tests that need ThreadSanitizer are built apart; they name themselves *_tsan_tests.
tsan=build/tsan
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBH_TSAN=ON -DBH_BUILD_UI=OFF -DBH_BUILD_BENCH=OFF
if cmake --build "$tsan" --target help | grep -q '_tsan_tests'; then
  cmake --build "$tsan" --target $(cmake --build "$tsan" --target help | grep -o '[a-z_]*_tsan_tests' | sort -u)
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
export QT_QPA_PLATFORM=offscreen
export LC_ALL=C.UTF-8

ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600
# Every ThreadSanitizer program runs whole: not every test in them names itself *_tsan.
mapfile -t tsan_programs < <(find "$tsan/tests" -type f -perm -u+x -name '*_tsan_tests' | sort)
for program in "${tsan_programs[@]}"; do
  echo "tsan: $program"
  (cd "$(dirname "$program")" && timeout 600 "./$(basename "$program")")
done

# Every parser of outside data once more under libFuzzer, briefly.
scripts/fuzz.sh "${BH_FUZZ_SECONDS:-60}"
