#!/usr/bin/env bash
# Makes the NTFS fixture images of the volume tests with mkntfs and ntfs-3g:
#   ntfs-small.img.xz       resident, non-resident, compressed and sparse data,
#                           hard links, a file with 45 names, named streams
#                           (whose file names spill into extension records),
#                           Win32+DOS names, case-only differences, 30 levels,
#                           long and non-ASCII names;
#   ntfs-fragmented.img.xz  a full volume whose MFT grew into many runs (its
#                           own attribute list and extension records);
#   ntfs-4k-sectors.img.xz  4096-byte sectors and 4096-byte records.
# Each image comes with <image>.manifest (find -printf on the mounted volume:
# path, type, size, 512-byte blocks, links, inode, mtime, atime) and
# <image>.attributes (path and the NTFS attribute bits ntfs-3g reports).
# Needs root (FUSE mounts) and mkntfs, ntfs-3g, python3, xz.
set -euo pipefail

out=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
mnt="$work/mnt"
mkdir -p "$mnt"
cleanup() {
    mountpoint -q "$mnt" && umount "$mnt"
    rm -rf "$work"
}
trap cleanup EXIT

# Text that xz packs well, so the images stay small.
pattern() { # bytes seed
    python3 -c "import sys; n=int(sys.argv[1]); s=(sys.argv[2]*64).encode(); sys.stdout.buffer.write((s*(n//len(s)+1))[:n])" "$1" "$2"
}

set_attrib() { # path bits-to-add (hex)
    python3 - "$1" "$2" <<'EOF'
import os, struct, sys
path, add = sys.argv[1], int(sys.argv[2], 16)
bits = struct.unpack('>I', os.getxattr(path, 'system.ntfs_attrib_be'))[0]
os.setxattr(path, 'system.ntfs_attrib_be', struct.pack('>I', bits | add))
EOF
}

add_streams() { # path count size
    python3 - "$@" <<'EOF'
import os, sys
path, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(count):
    os.setxattr(path, 'user.stream_%03d' % i, (b'stream %d ' % i) * (size // 8 + 1))
EOF
}

populate_small() {
    cd "$mnt"
    pattern 100 resident >resident.txt
    : >empty.txt
    mkdir data
    pattern 50000 nonresident >data/nonresident.bin
    pattern 300000 large >data/large.bin

    # One file under four names in three folders.
    mkdir -p links/a links/b/c
    pattern 7000 shared >links/a/shared.txt
    ln links/a/shared.txt links/b/shared-b.txt
    ln links/a/shared.txt links/b/c/shared-c.txt
    ln links/a/shared.txt links/shared-root.txt
    # Two names in one folder that sort apart by case folding only.
    mkdir links/order
    echo order >links/order/B
    ln links/order/B links/order/a

    # 45 names: the list of names outgrows the record. The data is written
    # after the links, so the sizes in the names' FILE_NAME copies are stale.
    mkdir -p many/one many/two many/three
    : >many/target.bin
    for i in $(seq 1 44); do
        case $((i % 3)) in 0) d=one ;; 1) d=two ;; 2) d=three ;; esac
        ln many/target.bin "many/$d/hard link with a fairly long name number $i.bin"
    done
    pattern 12345 target >>many/target.bin

    # Named streams push the file name of a file, and of a folder with a
    # subtree, into extension records.
    mkdir streams
    pattern 20 main >streams/many-streams.txt
    add_streams streams/many-streams.txt 60 200
    mkdir streams/spilled-folder
    add_streams streams/spilled-folder 40 3000
    pattern 500 child >streams/spilled-folder/child.txt
    mkdir streams/spilled-folder/sub
    pattern 9000 grandchild >streams/spilled-folder/sub/grandchild.bin

    # Compressed: new files of a compressed folder are compressed.
    mkdir compressed
    set_attrib compressed 800
    pattern 200000 compressible >compressed/compressible.txt
    pattern 300 tiny >compressed/tiny.txt
    head -c 40000 /dev/urandom >compressed/random.bin

    # Sparse: data at 1 MiB and 3 MiB, holes between.
    python3 - <<'EOF'
with open('sparse.bin', 'wb') as f:
    f.seek(1 << 20); f.write(b'sparse' * 1000)
    f.seek(3 << 20); f.write(b'tail' * 1000)
EOF

    # A Win32 name with its DOS name, for a file and a folder.
    mkdir dos
    pattern 10 dos >"dos/Long File Name.txt"
    setfattr_dos() { python3 -c "import os,sys; os.setxattr(sys.argv[1], 'system.ntfs_dos_name', sys.argv[2].encode())" "$1" "$2"; }
    setfattr_dos "dos/Long File Name.txt" "LONGFI~1.TXT"
    mkdir "dos/Long Folder Name"
    setfattr_dos "dos/Long Folder Name" "LONGFO~1"
    pattern 10 inner >"dos/Long Folder Name/inner.txt"

    # Names that differ only in case.
    mkdir case
    echo one >case/Readme.txt
    echo two >case/README.TXT
    echo three >case/readme.txt

    # 30 levels.
    p=deep
    for i in $(seq -w 1 30); do p="$p/level$i"; done
    mkdir -p "$p"
    echo bottom >"$p/bottom.txt"

    # Long and non-ASCII names.
    mkdir names
    long=$(printf 'L%.0s' $(seq 1 251))
    echo long >"names/$long.txt"
    echo unicode >"names/Ünïcödé ñame – 日本語 😀.txt"
    mkdir "names/Ελληνικά"
    echo greek >"names/Ελληνικά/αρχείο.txt"
    cd - >/dev/null
}

populate_fragmented() {
    cd "$mnt"
    mkdir fill
    # Fill the volume with small files, free every other one, then make
    # many more: the MFT grows into the scattered holes.
    python3 - <<'EOF'
import os
data = b'fill data ' * 200
count = 0
try:
    while True:
        with open('fill/f%05d' % count, 'wb') as f:
            f.write(data)
        count += 1
except OSError:
    pass
for i in range(0, count, 2):
    os.remove('fill/f%05d' % i)
for d in range(10):
    os.mkdir('more%d' % d)
    for i in range(300):
        open('more%d/m%04d' % (d, i), 'w').close()
EOF
    cd - >/dev/null
}

populate_4k() {
    cd "$mnt"
    mkdir -p folder/sub
    pattern 100 resident >folder/resident.txt
    pattern 70000 nonresident >folder/sub/nonresident.bin
    ln folder/sub/nonresident.bin folder/link.bin
    for i in $(seq 1 50); do echo "$i" >"folder/file$i.txt"; done
    cd - >/dev/null
}

write_manifest() { # image
    (cd "$mnt" && find . -mindepth 1 -printf '%P\t%y\t%s\t%b\t%n\t%i\t%T@\t%A@\n' | LC_ALL=C sort) >"$out/$1.manifest"
    (cd "$mnt" && python3 - <<'EOF') >"$out/$1.attributes"
import os, struct
rows = []
for root, dirs, files in os.walk('.'):
    for name in dirs + files:
        path = os.path.join(root, name)[2:]
        bits = struct.unpack('>I', os.getxattr(path, 'system.ntfs_attrib_be', follow_symlinks=False))[0]
        rows.append('%s\t%08X' % (path, bits))
print('\n'.join(sorted(rows, key=lambda r: r.encode())))
EOF
}

make_image() { # name size-MiB populate mkntfs-options...
    local name=$1 size=$2 populate=$3
    shift 3
    local image="$work/$name"
    truncate -s "${size}M" "$image"
    mkntfs -F -q -Q -L Fixture "$@" "$image" >/dev/null 2>&1
    ntfs-3g -o compression "$image" "$mnt"
    "$populate"
    write_manifest "$name"
    umount "$mnt"
    xz -9e -T1 -c "$image" >"$out/$name.xz"
}

make_image ntfs-small.img 24 populate_small -c 4096
make_image ntfs-fragmented.img 16 populate_fragmented -c 1024
make_image ntfs-4k-sectors.img 16 populate_4k -s 4096 -c 4096
ls -l "$out"/ntfs-*
