#!/usr/bin/env bash
# Makes the FAT32 and exFAT images of 100,000 files that the volume reader
# benchmark reads: 100 folders of 1,000 small files, every fifth with a long
# name. FAT32 is filled with mtools, exFAT through a loop device mounted with
# exfat-fuse (root). Images already there are kept.
set -euo pipefail
out=${1:-/tmp/brenhavel-bench}
mkdir -p "$out"
cd "$out"
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8

if [[ ! -d tree ]]; then
  python3 - <<'PY'
import os
for d in range(100):
    folder = "tree.tmp/dir%03d" % d
    os.makedirs(folder)
    for f in range(1000):
        i = d * 1000 + f
        name = ("file %05d with a longer name.dat" % i) if f % 5 == 0 else ("F%05d.DAT" % i)
        with open(os.path.join(folder, name), "wb") as out:
            out.write(b"\0" * (i % 700))
os.rename("tree.tmp", "tree")
PY
fi

if [[ ! -f fat32-100k.img ]]; then
  rm -f fat32.tmp
  truncate -s 512M fat32.tmp
  mkfs.fat -F 32 -s 8 fat32.tmp >/dev/null
  mcopy -s -i fat32.tmp tree/* ::/
  mv fat32.tmp fat32-100k.img
fi

if [[ ! -f exfat-100k.img ]]; then
  rm -f exfat.tmp
  truncate -s 1G exfat.tmp
  mkfs.exfat -c 4K exfat.tmp >/dev/null
  loop=$(losetup -f --show exfat.tmp)
  mkdir -p mnt
  mount.exfat-fuse "$loop" mnt
  copied=0
  cp -r tree/. mnt/ && copied=1
  umount mnt
  losetup -d "$loop"
  ((copied)) && mv exfat.tmp exfat-100k.img
fi
