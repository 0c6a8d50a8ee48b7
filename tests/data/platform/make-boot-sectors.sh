#!/usr/bin/env bash
# Makes the boot-sector fixtures: the first 512 bytes of small FAT12, FAT16,
# FAT32, exFAT and NTFS images made by the Debian formatting tools
# (dosfstools, exfatprogs, ntfs-3g). The FAT serials are chosen here; the
# exFAT and NTFS ones are random and printed for the tests.
set -euo pipefail
cd "$(dirname "$0")"
export PATH="$PATH:/usr/sbin:/sbin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkfs.vfat -F 12 -i 12AB34CD -C "$work/fat12.img" 1440 >/dev/null
mkfs.vfat -F 16 -i 0BADF00D -C "$work/fat16.img" 32768 >/dev/null
mkfs.vfat -F 32 -i CAFE1234 -C "$work/fat32.img" 65536 >/dev/null
truncate -s 8M "$work/exfat.img" && mkfs.exfat "$work/exfat.img" >/dev/null
truncate -s 16M "$work/ntfs.img" && mkntfs -F -Q -q "$work/ntfs.img" 2>/dev/null

for fs in fat12 fat16 fat32 exfat ntfs; do
  head -c 512 "$work/$fs.img" > "boot-sector-$fs.bin"
done
echo "exFAT serial: $(od -An -tx4 -j100 -N4 boot-sector-exfat.bin)"
echo "NTFS serial (low half): $(od -An -tx4 -j72 -N4 boot-sector-ntfs.bin)"
