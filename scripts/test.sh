#!/usr/bin/env bash
# Installs what is missing, builds twice and runs every test in both builds:
# with AddressSanitizer and UndefinedBehaviorSanitizer, and optimised with
# the flags scripts/run.sh gives every user (a fault that shows only in
# optimised code shows there). A build that warns fails.
set -euo pipefail
cd "$(dirname "$0")/.."

# Builds and fails on any compiler or linker warning. The flags stay those
# of every other build, so the cache serves both; ccache replays the
# warnings of what it serves.
build_without_warnings() {
  local log
  log=$(mktemp)
  cmake --build "$@" 2>&1 | tee "$log"
  if grep -q 'warning:' "$log"; then
    echo "build: $1 has warnings (above); the build must have none"
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}

scripts/install-deps.sh

# A clone anywhere shares ccache's results with any other clone.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

build=build/asan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBH_SANITIZE=ON -DBH_BUILD_BENCH=OFF
build_without_warnings "$build"
# The naming rule on what this change touches (it reads the build's compile commands).
BH_NAMING_BUILD="$build" BH_NAMING_JOBS="${BH_NAMING_JOBS:-$(nproc)}" scripts/check-naming.sh

# The benchmarks are built here, where they are meant to run, so that they keep compiling.
release=build/release
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBH_BUILD_BENCH=ON
build_without_warnings "$release"

# Tests that need ThreadSanitizer are built apart; they name themselves *_tsan_tests.
tsan=build/tsan
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBH_TSAN=ON -DBH_BUILD_UI=OFF -DBH_BUILD_BENCH=OFF
# The list is read whole before it is searched: a search that stops at its first
# match ends the listing early, which pipefail takes for a failure.
tsan_help=$(cmake --build "$tsan" --target help)
mapfile -t tsan_targets < <(grep -o '[a-z_]*_tsan_tests' <<<"$tsan_help" | sort -u)
if [ "${#tsan_targets[@]}" -eq 0 ]; then
  echo "build: $tsan has no ThreadSanitizer test programs"
  exit 1
fi
build_without_warnings "$tsan" --target "${tsan_targets[@]}"

# A marker item, with its .trashinfo, in the machine's own Trash folders: the
# root file system's and the user's home Trash. No test may list or empty
# them; a marker gone after the tests fails the run. Each run's markers carry
# its process id, so that runs side by side keep theirs, and a run that was
# interrupted leaves markers the next one removes.
marker="brenhavel-test-marker.$$"
trash_folders=("/.Trash-$(id -u)" "${XDG_DATA_HOME:-$HOME/.local/share}/Trash")
placed_markers=()
created_trash_folders=()
remove_trash_markers() {
  local trash folder i
  for trash in "${placed_markers[@]}"; do
    rm -f "$trash/files/$marker" "$trash/info/$marker.trashinfo"
  done
  # What this run made for its markers, once empty, goes too (the innermost first).
  for ((i = ${#created_trash_folders[@]} - 1; i >= 0; i--)); do
    folder=${created_trash_folders[i]}
    rmdir "$folder" 2>/dev/null || true
  done
}
place_trash_markers() {
  local trash folder stale pid
  for trash in "${trash_folders[@]}"; do
    for folder in "$trash" "$trash/files" "$trash/info"; do
      if [ ! -e "$folder" ] && mkdir -m 700 "$folder" 2>/dev/null; then
        created_trash_folders+=("$folder")
      fi
    done
    if [ ! -d "$trash/files" ] || [ ! -d "$trash/info" ] || [ ! -w "$trash/files" ] || [ ! -w "$trash/info" ]; then
      echo "trash markers: $trash cannot be written; it has no marker"
      continue
    fi
    # The markers of runs that ended without removing theirs.
    for stale in "$trash"/files/brenhavel-test-marker.*; do
      [ -e "$stale" ] || continue
      pid=${stale##*.}
      if ! kill -0 "$pid" 2>/dev/null; then
        rm -f "$stale" "$trash/info/$(basename "$stale").trashinfo"
      fi
    done
    echo "left by scripts/test.sh; it removes it" >"$trash/files/$marker"
    printf '[Trash Info]\nPath=/%s\nDeletionDate=%s\n' "$marker" "$(date +%Y-%m-%dT%H:%M:%S)" \
      >"$trash/info/$marker.trashinfo"
    placed_markers+=("$trash")
  done
}
check_trash_markers() {
  local trash entry gone=0
  for trash in "${placed_markers[@]}"; do
    for entry in "$trash/files/$marker" "$trash/info/$marker.trashinfo"; do
      if [ ! -e "$entry" ]; then
        echo "trash markers: $entry is gone: a test emptied the machine's own Trash"
        gone=1
      fi
    done
  done
  return "$gone"
}
# After every step, and whatever ended the run: a marker gone fails it.
finish_trash_markers() {
  local status=$?
  check_trash_markers || status=1
  remove_trash_markers
  exit "$status"
}
trap finish_trash_markers EXIT
place_trash_markers

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
export QT_QPA_PLATFORM=offscreen
export LC_ALL=C.UTF-8

echo "tests: sanitizer build"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600
echo "tests: optimised build"
ctest --test-dir "$release" --output-on-failure -j"$(nproc)" --timeout 600
# Every ThreadSanitizer program runs whole: not every test in them names itself *_tsan.
mapfile -t tsan_programs < <(find "$tsan/tests" -type f -perm -u+x -name '*_tsan_tests' | sort)
if [ "${#tsan_programs[@]}" -ne "${#tsan_targets[@]}" ]; then
  echo "tsan: ${#tsan_programs[@]} programs built of ${#tsan_targets[@]}"
  exit 1
fi
for program in "${tsan_programs[@]}"; do
  echo "tsan: $program"
  (cd "$(dirname "$program")" && timeout 600 "./$(basename "$program")")
done

# Every parser of outside data once more under libFuzzer, briefly.
scripts/fuzz.sh "${BH_FUZZ_SECONDS:-60}"
