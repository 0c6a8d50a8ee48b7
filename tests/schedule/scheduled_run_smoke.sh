#!/usr/bin/env bash
# The built program's scheduled run on a small folder, without any display
# and with its user folders in a temporary folder: exit code 0, one saved
# scan, the HTML overview report and last-run.txt.
# Usage: scheduled_run_smoke.sh PROGRAM
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/tree/photos" "$work/tmp"
printf 'alpha\n' > "$work/tree/a.txt"
head -c 100000 /dev/zero > "$work/tree/photos/big.raw"

status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  TMPDIR="$work/tmp" \
  "$program" --scheduled-scan --schedule-id '{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}' \
  --path "$work/tree" --output-directory "$work/out" --save-overview-report 1 || status=$?

fail() {
  echo "scheduled_run_smoke: $*" >&2
  ls -lR "$work/out" >&2 || true
  exit 1
}
[ "$status" -eq 0 ] || fail "exit code $status"
scans=$(find "$work/out" -maxdepth 1 -name '*.scan' | wc -l)
[ "$scans" -eq 1 ] || fail "$scans saved scans"
reports=$(find "$work/out/Reports" -maxdepth 1 -name '*-overview.html' | wc -l)
[ "$reports" -eq 1 ] || fail "$reports overview reports"
grep -q '^ExitCode=0' "$work/out/last-run.txt" || fail "last-run.txt says otherwise"
grep -q '^Message=Scheduled scan and report completed successfully\.' "$work/out/last-run.txt" ||
  fail "last-run.txt has another message"
echo "scheduled_run_smoke: passed"
