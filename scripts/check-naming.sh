#!/usr/bin/env bash
# Checks the naming rule of .clang-tidy (docs/conventions.md: parameters and
# locals camelCase, a class's own fields f + PascalCase) on the files a change
# touches: those that differ from the merge base with BASE (default
# origin/main), committed or not. Where BASE does not exist (a copy without
# its origin) or is where HEAD is, the last commit is the change; in a
# history of one commit, every file of code/ is checked. A touched header is checked through the
# source file of its name, or else through a source that includes it.
#
# Usage: check-naming.sh [BASE]        BH_NAMING_JOBS=N sets the parallel runs (3).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
base=${1:-origin/main}
jobs=${BH_NAMING_JOBS:-3}
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)

build=$(scripts/naming-compile-commands.sh)
mapfile -t units < <(python3 - "$build/compile_commands.json" "$root" <<'PY'
import json, sys
root = sys.argv[2] + "/"
for entry in json.load(open(sys.argv[1])):
    path = entry["file"]
    if path.startswith(root + "code/") or path.startswith(root + "tests/"):
        print(path[len(root):])
PY
)

since=$(git merge-base "$base" HEAD 2>/dev/null) || since=""
# A clone of what BASE already holds (CI's fresh clone) has its last commit checked.
if [[ -z "$since" || "$since" == "$(git rev-parse HEAD)" ]]; then
  since=$(git rev-parse -q --verify HEAD^ 2>/dev/null) || since=""
fi
if [[ -n "$since" ]]; then
  mapfile -t touched < <(git diff --name-only --diff-filter=d "$since" -- code tests | grep -E '\.(cpp|h)$' || true)
  echo "naming: files changed since $since: ${#touched[@]}"
else
  mapfile -t touched < <(git ls-files code | grep -E '\.(cpp|h)$')
  echo "naming: no $base here; checking every file of code/: ${#touched[@]}"
fi

declare -A chosen=()
headers=()
for file in "${touched[@]}"; do
  case "$file" in
    *.cpp) chosen["$file"]=1 ;;
    *.h)
      headers+=("$file")
      own="${file%.h}.cpp"
      if printf '%s\n' "${units[@]}" | grep -qxF "$own"; then
        chosen["$own"]=1
      else
        includer=$(printf '%s\n' "${units[@]}" | xargs -r grep -lF "\"${file#*/}\"" 2>/dev/null | head -n1 || true)
        [[ -z "$includer" ]] && includer=$(printf '%s\n' "${units[@]}" |
          xargs -r grep -lF "\"$file\"" 2>/dev/null | head -n1 || true)
        if [[ -n "$includer" ]]; then chosen["$includer"]=1; else echo "naming: $file: no source includes it"; fi
      fi
      ;;
  esac
done
selected=()
for file in "${!chosen[@]}"; do
  printf '%s\n' "${units[@]}" | grep -qxF "$file" && selected+=("$file")
done
if ((${#selected[@]} == 0)); then
  echo "naming: nothing to check"
  exit 0
fi

# Only the touched headers report; the rest of the tree is not this change's business.
header_filter='^$'
if ((${#headers[@]} > 0)); then
  header_filter="^$(printf '%s\n' "${headers[@]}" | sed 's/[.]/[.]/g; s|^|'"$root"'/|' | paste -sd'|')\$"
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
printf '%s\n' "${selected[@]}" | sort |
  nice -n 5 xargs -r -P "$jobs" -n 4 "$tidy" -p "$build" --quiet --checks='-*,readability-identifier-naming' \
    --header-filter="$header_filter" >"$log" 2>/dev/null || true
if grep -q 'readability-identifier-naming' "$log"; then
  grep -A2 'readability-identifier-naming' "$log" | grep -v '^--$'
  echo "naming: $(grep -c 'readability-identifier-naming' "$log") name(s) break the rule of .clang-tidy"
  exit 1
fi
if grep -q 'error:' "$log"; then
  grep 'error:' "$log"
  echo "naming: clang-tidy could not read every file"
  exit 1
fi
echo "naming: ${#selected[@]} file(s) keep the rule"
