#!/usr/bin/env bash
# Makes the FAT32 and exFAT fixture images (xz-compressed) and their expected
# listings. FAT32 is made by mkfs.fat and filled with mtools; exFAT by
# mkfs.exfat and filled through a loop device mounted with exfat-fuse (root).
# The listings come from what the tools were asked to make (order, names,
# attributes, times) and from the tools' own view of the result (mtools'
# attributes and directory order, the mounted exFAT's sizes, blocks and times).
set -euo pipefail
cd "$(dirname "$0")"
exec python3 - <<'PY'
import os, subprocess, tempfile, shutil, datetime, time

OUT = os.getcwd()
EPOCH = 1700000000
ENV = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8", SOURCE_DATE_EPOCH=str(EPOCH), MTOOLS_SKIP_CHECK="1")

def run(*args):
    done = subprocess.run(args, env=ENV, capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit("%s failed: %s" % (args[0], done.stderr.strip()))
    return done.stdout

def iso(seconds):
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S.000")

def day(seconds):
    return iso(seconds - seconds % 86400)

def write_listing(name, rows):
    # Breadth-first: the root's children in directory order, then each folder's in turn.
    children = {}
    for row in rows:
        parent = row["path"].rsplit("/", 1)[0]
        children.setdefault(parent, []).append(row)
    ordered, queue = [], [""]
    while queue:
        folder = queue.pop(0)
        for row in children.get(folder, []):
            ordered.append(row)
            if row["type"] == "D":
                queue.append(row["path"])
    cols = ["path", "type", "size", "allocated", "attributes", "safe", "created", "accessed", "written"]
    with open(os.path.join(OUT, name), "w", encoding="utf-8") as f:
        f.write("\t".join(cols) + "\n")
        for row in ordered:
            f.write("\t".join(str(row[c]) for c in cols) + "\n")

def compress(image, name):
    with open(os.path.join(OUT, name), "wb") as f:
        subprocess.run(["xz", "-9", "-c", image], check=True, stdout=f)

# ---------------------------------------------------------------- FAT32
def make_fat32(work):
    image = os.path.join(work, "fat32.img")
    src = os.path.join(work, "src")
    os.makedirs(src)
    run("mkfs.fat", "-F", "32", "-s", "1", "-S", "512", "-n", "BRENVOL", "-i", "12345678", "-C", image, "34000")
    rows = []          # in creation order, which is directory order
    removed = set()
    cluster = 512

    def entry(path, kind, size, attrs, stamp=EPOCH, safe=1):
        rows.append(dict(path=path, type=kind, size=size if kind == "F" else 0,
                         allocated=(size + cluster - 1) // cluster * cluster if kind == "F" else 0,
                         attributes=attrs, safe=safe, created=iso(stamp), accessed=day(stamp), written=iso(stamp)))

    def mkdir(path):
        run("mmd", "-i", image, "::" + path)
        entry(path, "D", 0, 0x10)

    def put(path, size, mtime=None, fill=b"x"):
        local = os.path.join(src, path.rsplit("/", 1)[1])
        with open(local, "wb") as f:
            f.write((fill * size)[:size])
        args = ["mcopy", "-i", image]
        if mtime is not None:
            os.utime(local, (mtime, mtime))
            args.append("-m")
        run(*args, local, "::" + path)
        os.remove(local)
        entry(path, "F", size, 0x20, mtime if mtime is not None else EPOCH)

    def attrib(path, flags, value):
        run("mattrib", "-i", image, flags, "::" + path)
        for row in rows:
            if row["path"] == path:
                row["attributes"] = value

    def delete(path):
        run("mdel", "-i", image, "::" + path)
        removed.add(path)

    put("/README.TXT", 100)
    put("/lower.txt", 5, mtime=1614834368)          # 2021-03-04 05:06:08, case flags 0x18
    put("/BASE.txt", 7)                             # extension in lower case only
    put("/base2.TXT", 9)                            # base name in lower case only
    put("/CAF\u00c9.TXT", 3)                        # short name only, OEM byte 0x90
    put("/Mixed.Txt", 11)                           # one long-name entry
    put("/Twenty chars name.txt", 20)               # two long-name entries
    put("/empty.dat", 0)
    put("/hidden.txt", 1)
    attrib("/hidden.txt", "+h", 0x22)
    put("/readonly.txt", 1)
    attrib("/readonly.txt", "+r", 0x21)
    put("/system.bin", 1)
    attrib("/system.bin", "+s", 0x24)
    put("/noattr.txt", 1)
    attrib("/noattr.txt", "-a", 0x80)
    for folder in ("/docs", "/many", "/frag", "/scratch"):
        mkdir(folder)
    put("/docs/Caf\u00e9 cr\u00e8me.txt", 600)
    # 250 characters: twenty long-name entries, running from the first cluster into the second
    put("/docs/" + ("L" * 246) + ".txt", 1)
    put("/docs/\u65e5\u672c\u8a9e\u306e\u30d5\u30a1\u30a4\u30eb.txt", 1)
    put("/docs/\u03a9mega \u00f1and\u00fa.bin", 2)
    put("/docs/gone.txt", 1)
    put("/docs/a deleted long file name.txt", 1)
    mkdir("/docs/deep")
    mkdir("/docs/deep/deeper")
    put("/docs/deep/deeper/leaf.txt", 1, mtime=1262304002)  # 2010-01-01 00:00:02
    # The folder "many" grows between the files of "scratch", so its chain has many fragments.
    n = 0
    for batch in range(8):
        for i in range(10):
            put("/many/many file number %02d with long name.txt" % n, 1)
            n += 1
        put("/scratch/s%02d" % batch, 500)
    for i in range(8, 30):
        put("/scratch/s%02d" % i, 500)
    delete("/docs/gone.txt")
    delete("/docs/a deleted long file name.txt")
    for i in range(0, 30, 2):
        delete("/scratch/s%02d" % i)
    # Allocation restarts at cluster 2 (FSInfo next-free hint), so this file fills the holes.
    with open(image, "r+b") as f:
        f.seek(512 + 492)
        f.write((2).to_bytes(4, "little"))
    put("/frag/fragmented.bin", 20 * 512 + 100)
    rows = [r for r in rows if r["path"] not in removed]

    # Cross-checks against mtools' own view: directory order and attributes.
    listed = [line[2:].rstrip("/") for line in run("mdir", "-i", image, "-/", "-a", "-b", "::/").splitlines()]
    by_folder = {}
    for path in listed:
        by_folder.setdefault(path.rsplit("/", 1)[0], []).append(path)
    ours = {}
    for row in rows:
        ours.setdefault(row["path"].rsplit("/", 1)[0], []).append(row["path"])
    for folder in set(by_folder) | set(ours):
        assert by_folder.get(folder) == ours.get(folder), (folder, by_folder.get(folder), ours.get(folder))
    flags = {}
    for line in run("mattrib", "-i", image, "-/", "::/").splitlines():
        mark, path = line[:13], line[13:].strip()[2:]
        flags[path] = (0x20 if "A" in mark else 0) | (0x01 if "R" in mark else 0) | \
                      (0x02 if "H" in mark else 0) | (0x04 if "S" in mark else 0)
    for row in rows:
        if row["type"] == "F":
            assert (flags[row["path"]] or 0x80) == row["attributes"], row["path"]
    frag = run("mshowfat", "-i", image, "::/frag/fragmented.bin")
    assert frag.count("<") > 3, "fragmented.bin is not fragmented: " + frag
    write_listing("fat32.listing.tsv", rows)
    compress(image, "fat32.img.xz")

# ---------------------------------------------------------------- exFAT
def make_exfat(work):
    image = os.path.join(work, "exfat.img")
    mnt = os.path.join(work, "mnt")
    os.makedirs(mnt)
    with open(image, "wb") as f:
        f.truncate(8 * 1024 * 1024)
    run("mkfs.exfat", "-c", "512", "-L", "EXVOL", image)
    loop = run("losetup", "-f", "--show", image).strip()
    created = []        # creation order, which is each folder's directory order: no deletion comes first
    unsafe = {"con", "nul.txt", "trailing.", "trailing "}
    removed = set()
    try:
        run("mount.exfat-fuse", loop, mnt)
        try:
            def path_of(rel):
                return os.path.join(mnt, rel.lstrip("/"))

            def put(rel, size, stamp=1600000000):
                with open(path_of(rel), "wb") as f:
                    f.write(os.urandom(size))
                os.utime(path_of(rel), (stamp, stamp))
                created.append(rel)

            def mkdir(rel):
                os.mkdir(path_of(rel))
                created.append(rel)

            put("/a.txt", 700)
            for name in sorted(unsafe):
                put("/" + name, 0)
            put("/" + "N" * 251 + ".dat", 10)               # a set of 19 entries: crosses clusters
            put("/\u540d\u524d \U0001F600.txt", 33)
            put("/empty.txt", 0)
            put("/odd second.txt", 5, stamp=1600000001)      # needs the 10-ms increment
            mkdir("/contig")
            put("/contig/inside.txt", 1)
            mkdir("/grow")
            mkdir("/deleted")
            for i in range(5):
                put("/deleted/file %d with a longer name.txt" % i, 100)
            # Appending to two files in turn chains both; "grow" gets new clusters in between.
            with open(path_of("/chained1.bin"), "wb") as c1, open(path_of("/chained2.bin"), "wb") as c2:
                for i in range(12):
                    c1.write(os.urandom(600)); c1.flush()
                    c2.write(os.urandom(600)); c2.flush()
                    for k in range(3):
                        name = "/grow/entry %02d-%d of a growing folder.txt" % (i, k)
                        with open(path_of(name), "wb") as f:
                            f.write(b"g")
                        created.append(name)
            created += ["/chained1.bin", "/chained2.bin"]
            for i in (1, 3):
                os.remove(path_of("/deleted/file %d with a longer name.txt" % i))
                removed.add("/deleted/file %d with a longer name.txt" % i)
            rows = []
            for rel in created:
                if rel in removed:
                    continue
                st = os.lstat(path_of(rel))
                folder = os.path.isdir(path_of(rel))
                name = rel.rsplit("/", 1)[1]
                rows.append(dict(path=rel, type="D" if folder else "F", size=st.st_size,
                                 allocated=st.st_blocks * 512, attributes=0x10 if folder else 0x20,
                                 safe=0 if name in unsafe else 1, created="-",
                                 accessed=iso(int(st.st_atime) - int(st.st_atime) % 2), written=iso(int(st.st_mtime))))
        finally:
            run("umount", mnt)
    finally:
        run("losetup", "-d", loop)
    write_listing("exfat.listing.tsv", rows)
    compress(image, "exfat.img.xz")

work = tempfile.mkdtemp()
try:
    make_fat32(work)
    make_exfat(work)
finally:
    shutil.rmtree(work, ignore_errors=True)
print("fixtures written to", OUT)
PY
