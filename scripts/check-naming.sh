#!/usr/bin/env bash
# Checks the naming rule of .clang-tidy (docs/conventions.md: parameters and
# locals camelCase, a class's own fields f + PascalCase) on the files a change
# touches: those that differ from the merge base with BASE (default
# origin/main), committed or not. Where BASE does not exist (a copy without
# its origin) or is where HEAD is, the last commit is the change; in a
# history of one commit, every file of code/ is checked. A touched header is
# checked through the source file of its name, or else through a source that
# includes it, directly or through other headers.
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

# Each touched source is checked itself; a touched header through the source
# of its name, or else through the first source that includes it, directly or
# through other headers.
mapfile -t pairs < <(python3 - "$root" "${touched[@]}" <<'PY' 3< <(printf '%s\n' "${units[@]}")
import os, re, sys
root, touched = sys.argv[1], sys.argv[2:]
units = [line.strip() for line in os.fdopen(3) if line.strip()]
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
bases = ("code", "tests")
edges = {}
def included_by(path):
    if path not in edges:
        found = []
        try:
            text = open(os.path.join(root, path), encoding="utf-8", errors="replace").read()
        except OSError:
            text = ""
        for name in include.findall(text):
            for folder in (os.path.dirname(path),) + bases:
                candidate = os.path.normpath(os.path.join(folder, name))
                if os.path.isfile(os.path.join(root, candidate)):
                    found.append(candidate)
                    break
        edges[path] = found
    return edges[path]
def closure(unit):
    seen, stack = set(), [unit]
    while stack:
        for header in included_by(stack.pop()):
            if header not in seen:
                seen.add(header)
                stack.append(header)
    return seen
known = set(units)
wanted = [f for f in touched if f.endswith(".h") and f[:-2] + ".cpp" not in known]
reached = {}
if wanted:
    for unit in units:
        for header in closure(unit) & set(wanted):
            reached.setdefault(header, unit)
        if len(reached) == len(wanted):
            break
for f in touched:
    if f.endswith(".cpp"):
        # A source outside the build (none so far) is not checked.
        print(f + " " + (f if f in known else "+"))
    elif f.endswith(".h"):
        own = f[:-2] + ".cpp"
        print(f + " " + (own if own in known else reached.get(f, "-")))
PY
)
declare -A chosen=()
headers=()
for pair in "${pairs[@]}"; do
  file=${pair%% *}
  unit=${pair#* }
  [[ "$file" == *.h ]] && headers+=("$file")
  case "$unit" in
    -) echo "naming: $file: no source includes it" ;;
    +) ;;
    *) chosen["$unit"]=1 ;;
  esac
done
selected=("${!chosen[@]}")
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
