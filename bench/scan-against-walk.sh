#!/bin/bash
# The scan against the bare walk on the same tree, interleaved: the medians
# of wall and CPU time (user + system) of each, their ratios, and the scan's
# whole-process bytes per entry, with the machine's load beside each run.
#
#   bench/scan-against-walk.sh [--bin DIR] TREE [RUNS]
#
# DIR holds brenhavel-scan-bench and brenhavel-bench-walk (default:
# build/release/bench); RUNS defaults to 5. One walk first warms the caches.
set -euo pipefail

bin=build/release/bench
if [[ ${1:-} == --bin ]]; then
    bin=$2
    shift 2
fi
tree=${1:?usage: scan-against-walk.sh [--bin DIR] TREE [RUNS]}
runs=${2:-5}

measure() { # label, command...: appends "wall cpu" to the label's file
    local label=$1 out
    shift
    out=$( { /usr/bin/time -f 'TIME %e %U %S' "$@" >"$work/$label.out"; } 2>&1 | grep '^TIME')
    read -r _ wall user system <<<"$out"
    cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')
    echo "$wall $cpu" >>"$work/$label"
    printf '%-5s wall %6.2f s  cpu %6.2f s  load %s\n' "$label" "$wall" "$cpu" "$(cut -d' ' -f1-3 /proc/loadavg)"
}

median() { # column of a file
    sort -n -k"$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END { print v[int((NR + 1) / 2)] }'
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/brenhavel-bench-walk" "$tree" >/dev/null
for ((i = 0; i < runs; ++i)); do
    measure walk "$bin/brenhavel-bench-walk" "$tree"
    measure scan "$bin/brenhavel-scan-bench" "$tree"
    grep -o 'bytes_per_entry=[0-9.]*' "$work/scan.out" >>"$work/bytes"
done
walkWall=$(median "$work/walk" 1) walkCpu=$(median "$work/walk" 2)
scanWall=$(median "$work/scan" 1) scanCpu=$(median "$work/scan" 2)
printf 'Medians of %d: walk wall %.2f s cpu %.2f s; scan wall %.2f s cpu %.2f s\n' "$runs" "$walkWall" \
    "$walkCpu" "$scanWall" "$scanCpu"
printf 'Scan against the bare walk: wall %.2f x, cpu %.2f x; %s; load %s\n' \
    "$(awk -v a="$scanWall" -v b="$walkWall" 'BEGIN { print a / b }')" \
    "$(awk -v a="$scanCpu" -v b="$walkCpu" 'BEGIN { print a / b }')" \
    "$(sort -t= -k2 -n "$work/bytes" | sed -n "$(((runs + 1) / 2))p")" "$(cut -d' ' -f1-3 /proc/loadavg)"
