#!/usr/bin/env python3
"""Makes the seed corpora of the volume readers' fuzz targets from the fixture
images of tests/data/volume: each seed is a sparse image (fuzz/volume_fuzz_support.h)
holding only what the reader reads (FAT32, exFAT: the boot sectors, the
tables and the directories, with the exFAT bitmap and up-case table; NTFS: the
boot sector, the MFT's records in use, its bitmap and the attribute lists kept
outside their records), and a few damaged variants.

Usage: fuzz/corpus/make-volume-seeds.py   (writes fuzz/corpus/<target>/*.seed)
"""
import lzma
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "tests", "data", "volume")
SECTOR = 512


def load(name):
    with lzma.open(os.path.join(DATA, name + ".xz")) as f:
        return bytearray(f.read())


def encode(image, sectors):
    """The sparse form of `image` holding the given sectors (zero ones left out)."""
    wanted = sorted(s for s in set(sectors) if any(image[s * SECTOR:(s + 1) * SECTOR]))
    out = bytearray(struct.pack("<Q", len(image)))
    i = 0
    while i < len(wanted):
        j = i
        while j + 1 < len(wanted) and wanted[j + 1] == wanted[j] + 1 and j + 1 - i < 0xFFFF:
            j += 1
        first, count = wanted[i], j - i + 1
        out += struct.pack("<IH", first, count) + image[first * SECTOR:(first + count) * SECTOR]
        i = j + 1
    return bytes(out)


def nonzero_sectors(image):
    return [s for s in range(len(image) // SECTOR) if any(image[s * SECTOR:(s + 1) * SECTOR])]


def write(target, name, data):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name + ".seed"), "wb") as f:
        f.write(data)


# ------------------------------------------------------------------- NTFS
class Ntfs:
    def __init__(self, image):
        self.image = image
        self.sector = struct.unpack_from("<H", image, 11)[0]
        self.cluster = self.sector * image[13]
        c = struct.unpack_from("<b", image, 64)[0]
        self.record = self.cluster * c if c > 0 else 1 << -c
        self.mft = struct.unpack_from("<Q", image, 48)[0] * self.cluster
        rec0 = self.decoded(self.mft)
        self.mft_runs = []
        self.extents = [(0, SECTOR)]  # byte ranges the reader reads, besides the records in use
        bitmap = b""
        for a in self.attributes(rec0):
            if a["type"] == 0x80 and a["name_length"] == 0 and a["nonresident"]:
                self.mft_runs = a["runs"]
                self.mft_length = a["initialized"]
            if a["type"] == 0xB0 and a["nonresident"]:
                self.extents += self.byte_runs(a["runs"])
                bitmap = b"".join(image[o:o + n] for o, n in self.byte_runs(a["runs"]))
            elif a["type"] == 0xB0:
                bitmap = bytes(rec0[a["value"]:a["value"] + 4096])
        self.in_use = [n for n in range(self.mft_length // self.record)
                       if n // 8 < len(bitmap) and bitmap[n // 8] >> (n % 8) & 1]
        for n in self.in_use:
            self.extents.append((self.record_offset(n), self.record))

    def byte_runs(self, runs):
        return [(lcn * self.cluster, length * self.cluster) for lcn, length in runs if lcn is not None]

    def record_offset(self, n):
        vcn_bytes = n * self.record
        for lcn, length in self.mft_runs:
            if vcn_bytes < length * self.cluster:
                return lcn * self.cluster + vcn_bytes
            vcn_bytes -= length * self.cluster
        return None

    def decoded(self, offset):
        rec = bytearray(self.image[offset:offset + self.record])
        if rec[:4] != b"FILE":
            return rec
        usa, count = struct.unpack_from("<HH", rec, 4)
        for i in range(1, count):
            rec[i * 512 - 2:i * 512] = rec[usa + 2 * i:usa + 2 * i + 2]
        return rec

    @staticmethod
    def runs(data):
        out, lcn, at = [], 0, 0
        while at < len(data) and data[at]:
            header = data[at]
            nl, no = header & 15, header >> 4
            length = int.from_bytes(data[at + 1:at + 1 + nl], "little")
            offset = int.from_bytes(data[at + 1 + nl:at + 1 + nl + no], "little", signed=True) if no else None
            if offset is not None:
                lcn += offset
            out.append((lcn if offset is not None else None, length))
            at += 1 + nl + no
        return out

    def attributes(self, rec):
        at = struct.unpack_from("<H", rec, 20)[0]
        while at + 8 <= len(rec):
            kind, length = struct.unpack_from("<II", rec, at)
            if kind == 0xFFFFFFFF or length < 16 or at + length > len(rec):
                break
            a = {"type": kind, "at": at, "nonresident": rec[at + 8], "name_length": rec[at + 9]}
            if a["nonresident"]:
                a["initialized"] = struct.unpack_from("<Q", rec, at + 56)[0]
                a["runs"] = self.runs(rec[at + struct.unpack_from("<H", rec, at + 32)[0]:at + length])
            else:
                a["value"] = at + struct.unpack_from("<H", rec, at + 20)[0]
            yield a
            at += length

    def seed_sectors(self):
        extents = list(self.extents)
        for n in self.in_use:
            rec = self.decoded(self.record_offset(n))
            if rec[:4] != b"FILE":
                continue
            for a in self.attributes(rec):
                if a["type"] == 0x20 and a["nonresident"]:
                    extents += self.byte_runs(a["runs"])
        sectors = []
        for start, length in extents:
            sectors += range(start // SECTOR, (start + length + SECTOR - 1) // SECTOR)
        return sectors

    def write_record(self, n, rec):
        """Stores a decoded record protected by an update sequence."""
        rec = bytearray(rec)
        usa, count = struct.unpack_from("<HH", rec, 4)
        struct.pack_into("<H", rec, usa, 0x1234)
        for i in range(1, count):
            rec[usa + 2 * i:usa + 2 * i + 2] = rec[i * 512 - 2:i * 512]
            struct.pack_into("<H", rec, i * 512 - 2, 0x1234)
        offset = self.record_offset(n)
        self.image[offset:offset + self.record] = rec

    def sequence(self, n):
        return struct.unpack_from("<H", self.decoded(self.record_offset(n)), 16)[0]

    def parent(self, n):
        """(record, sequence) of the folder the record's first name is in."""
        rec = self.decoded(self.record_offset(n))
        v = next(a["value"] for a in self.attributes(rec) if a["type"] == 0x30 and not a["nonresident"])
        return struct.unpack_from("<I", rec, v)[0], struct.unpack_from("<H", rec, v + 6)[0]

    def find_name(self, name):
        """(record offset, offset in the decoded record) of a FILE_NAME holding `name`."""
        wanted = name.encode("utf-16-le")
        for n in range(16, self.mft_length // self.record):
            offset = self.record_offset(n)
            rec = self.decoded(offset)
            if rec[:4] != b"FILE":
                continue
            for a in self.attributes(rec):
                if a["type"] == 0x30 and not a["nonresident"]:
                    v = a["value"]
                    if rec[v + 66:v + 66 + 2 * rec[v + 64]] == wanted:
                        return offset, v
        raise SystemExit("no name " + name)


class NtfsRecord:
    """A small FILE record built attribute by attribute, numbered 0, 1, 2, ..."""

    def __init__(self, size, sequence, links=1):
        self.rec = bytearray(size)
        count = size // 512 + 1
        self.end = (0x30 + 2 * count + 7) & ~7
        struct.pack_into("<4sHH", self.rec, 0, b"FILE", 0x30, count)
        struct.pack_into("<HHHH", self.rec, 16, sequence, links, self.end, 1)
        struct.pack_into("<I", self.rec, 28, size)
        self.number = 0

    def extension_of(self, base, sequence):
        struct.pack_into("<IHH", self.rec, 32, base, 0, sequence)
        struct.pack_into("<H", self.rec, 18, 0)
        return self

    def resident(self, kind, value):
        length = (24 + len(value) + 7) & ~7
        struct.pack_into("<IIBBHHHIH", self.rec, self.end, kind, length, 0, 0, 24, 0, self.number, len(value), 24)
        self.rec[self.end + 24:self.end + 24 + len(value)] = value
        self.end += length
        self.number += 1
        return self

    def standard_information(self):
        value = bytearray(72)
        struct.pack_into("<4QI", value, 0, 133000000000000000, 133000000000000008, 133000000000000016,
                         133000000000000024, 0x20)
        return self.resident(0x10, value)

    def file_name(self, parent, sequence, name):
        encoded = name.encode("utf-16-le")
        value = bytearray(66) + encoded
        struct.pack_into("<IHH", value, 0, parent, 0, sequence)
        value[64], value[65] = len(encoded) // 2, 1
        return self.resident(0x30, value)

    def attribute_list(self, entries):
        return self.resident(0x20, b"".join(entries))

    @staticmethod
    def list_entry(kind, record, sequence, number):
        entry = bytearray(32)
        struct.pack_into("<IHBBQIHHH", entry, 0, kind, 32, 0, 26, 0, record, 0, sequence, number)
        return entry

    def build(self):
        rec = bytearray(self.rec)
        struct.pack_into("<I", rec, self.end, 0xFFFFFFFF)
        struct.pack_into("<I", rec, 24, self.end + 8)
        return rec


def ntfs_inode(path):
    with open(os.path.join(DATA, "ntfs-small.img.manifest")) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == path:
                return int(fields[5])
    raise SystemExit("no path " + path)


def ntfs_damaged_seeds():
    """Damaged variants, each patched into a fresh copy of the small image."""
    def variant(name, patch, sectors_before=False):
        volume = Ntfs(load("ntfs-small.img"))
        sectors = volume.seed_sectors() if sectors_before else None
        patch(volume)
        write("ntfs_reader", name, encode(volume.image, sectors or volume.seed_sectors()))

    def named(name):
        def patch(volume):
            n = ntfs_inode("data/nonresident.bin")
            volume.write_record(n, NtfsRecord(volume.record, volume.sequence(n)).standard_information()
                                .file_name(*volume.parent(n), name).build())
        return patch

    # Names that would reach outside their folder.
    variant("name-with-slashes", named("../../../etc/shadow"))
    variant("name-with-nul", named("a\0b"))
    variant("name-dot", named("."))
    variant("name-dot-dot", named(".."))

    def own_parent(volume):
        n = ntfs_inode("data/nonresident.bin")
        rec = volume.decoded(volume.record_offset(n))
        v = next(a["value"] for a in volume.attributes(rec) if a["type"] == 0x30)
        struct.pack_into("<I", rec, v, n)
        volume.write_record(n, rec)
    variant("own-parent", own_parent)

    # A base record's list names a FILE_NAME in an extension record by number
    # 0xFFFF, and that record holds a list of its own naming both records.
    def list_loop(volume):
        base, holder = ntfs_inode("case/Readme.txt"), ntfs_inode("case/README.TXT")
        bs, hs = volume.sequence(base), volume.sequence(holder)
        entry = NtfsRecord.list_entry
        volume.write_record(base, NtfsRecord(volume.record, bs, links=2).standard_information()
                            .attribute_list([entry(0x10, base, bs, 0), entry(0x30, base, bs, 2),
                                             entry(0x30, holder, hs, 0xFFFF)])
                            .file_name(*volume.parent(base), "first.txt").build())
        volume.write_record(holder, NtfsRecord(volume.record, hs).extension_of(base, bs)
                            .file_name(5, 5, "second.txt")
                            .attribute_list([entry(0x30, holder, hs, 0xFFFF), entry(0x30, base, bs, 0xFFFF)])
                            .build())
    variant("attribute-list-loop", list_loop)

    # Geometry that does not fit: the MFT (and so its bitmap) longer than the
    # volume, the volume longer than its device.
    def long_mft(volume):
        rec = volume.decoded(volume.mft)
        data = next(a for a in volume.attributes(rec) if a["type"] == 0x80 and a["nonresident"])
        struct.pack_into("<Q", rec, data["at"] + 56, 2097152 * volume.record)
        volume.write_record(0, rec)
    variant("mft-longer-than-volume", long_mft, sectors_before=True)

    def long_volume(volume):
        struct.pack_into("<H", volume.image, 0x2A, 1)
    variant("volume-beyond-device", long_volume)


def ntfs_seeds():
    image = load("ntfs-small.img")
    volume = Ntfs(image)
    write("ntfs_reader", "ntfs-small", encode(image, volume.seed_sectors()))
    # Damaged: two files of one folder, each below 2^63 bytes, that together are not.
    for name in ("nonresident.bin", "large.bin"):
        offset = volume.find_name(name)[0]
        data = next(a for a in volume.attributes(volume.decoded(offset))
                    if a["type"] == 0x80 and a["name_length"] == 0 and a["nonresident"])
        at = offset + data["at"] + 48  # the data size, clear of the fix-up words
        assert at % SECTOR < SECTOR - 8
        struct.pack_into("<Q", image, at, 0x4000000000000000)
    write("ntfs_reader", "sizes-past-int64", encode(image, volume.seed_sectors()))
    ntfs_damaged_seeds()


# ------------------------------------------------------------------- FAT
class Fat32:
    def __init__(self, image):
        self.image = image
        self.spc = image[13]
        self.reserved = struct.unpack_from("<H", image, 14)[0]
        self.fats, self.fat_size = image[16], struct.unpack_from("<I", image, 36)[0]
        self.first_data = self.reserved + self.fats * self.fat_size
        self.root = struct.unpack_from("<I", image, 44)[0]

    def chain(self, cluster):
        out = []
        while 2 <= cluster < 0x0FFFFFF8 and cluster not in out:
            out.append(cluster)
            cluster = struct.unpack_from("<I", self.image, self.reserved * SECTOR + 4 * cluster)[0] & 0x0FFFFFFF
        return out

    def first_sector(self, cluster):
        return self.first_data + (cluster - 2) * self.spc

    def directory_entries(self, first):
        for cluster in self.chain(first):
            start = self.first_sector(cluster) * SECTOR
            for at in range(start, start + self.spc * SECTOR, 32):
                yield at

    def set_fat(self, cluster, value):
        for copy in range(self.fats):
            struct.pack_into("<I", self.image, (self.reserved + copy * self.fat_size) * SECTOR + 4 * cluster, value)

    def entries(self):
        """The offset of every short entry in use, all directories through."""
        queue = [self.root]
        while queue:
            for at in self.directory_entries(queue.pop()):
                entry = self.image[at:at + 32]
                if entry[0] in (0, 0xE5) or entry[11] == 0x0F or entry[0] == ord("."):
                    continue
                yield at
                if entry[11] & 0x10:
                    queue.append(self.first_cluster(at))

    def first_cluster(self, at):
        return struct.unpack_from("<H", self.image, at + 20)[0] << 16 | struct.unpack_from("<H", self.image, at + 26)[0]

    def find_entry(self, name11):
        return next(at for at in self.entries() if self.image[at:at + 11] == name11)

    def seed_sectors(self):
        """The boot sectors and tables that are not zero, and every directory's clusters."""
        sectors = [s for s in nonzero_sectors(self.image) if s < self.first_data]
        queue = [self.root]
        while queue:
            folder = queue.pop()
            for cluster in self.chain(folder):
                sectors += range(self.first_sector(cluster), self.first_sector(cluster) + self.spc)
            for at in self.directory_entries(folder):
                entry = self.image[at:at + 32]
                if entry[0] in (0, 0xE5) or entry[11] == 0x0F or not entry[11] & 0x10 or entry[0] == ord("."):
                    continue
                queue.append(struct.unpack_from("<H", entry, 20)[0] << 16 | struct.unpack_from("<H", entry, 26)[0])
        return sectors


def fat32_seeds():
    image = load("fat32.img")
    volume = Fat32(image)
    write("fat32_reader", "fat32", encode(image, volume.seed_sectors()))
    # Damaged: the root's first cluster runs on into the first directory below it.
    for at in volume.directory_entries(volume.root):
        if image[at] not in (0, 0xE5) and image[at + 11] == 0x10:
            folder = struct.unpack_from("<H", image, at + 20)[0] << 16 | struct.unpack_from("<H", image, at + 26)[0]
            sectors = volume.seed_sectors()
            for copy in range(volume.fats):
                struct.pack_into("<I", image, (volume.reserved + copy * volume.fat_size) * SECTOR + 4 * volume.root,
                                 folder)
            write("fat32_reader", "cross-linked-directories", encode(image, sectors))
            break

    # Damaged: the 80 files of /many/ share one chain of 2,000 clusters, file k
    # starting 20 x k clusters into it.
    volume = Fat32(load("fat32.img"))
    many = volume.find_entry(b"MANY       ")
    files = [at for at in volume.directory_entries(volume.first_cluster(many))
             if volume.image[at] not in (0, 0xE5, ord(".")) and volume.image[at + 11] == 0x20]
    assert len(files) == 80
    first = volume.chain(volume.first_cluster(volume.find_entry(b"SCRATCH    ")))[-1] + 100
    for i in range(2000):
        volume.set_fat(first + i, first + i + 1 if i + 1 < 2000 else 0x0FFFFFFF)
    for k, at in enumerate(files):
        cluster = first + 20 * k
        struct.pack_into("<H", volume.image, at + 20, cluster >> 16)
        struct.pack_into("<H", volume.image, at + 26, cluster & 0xFFFF)
    write("fat32_reader", "files-sharing-a-chain", encode(volume.image, volume.seed_sectors()))


def exfat_entry_set_checksum(data):
    checksum = 0
    for i, byte in enumerate(data):
        if i not in (2, 3):
            checksum = ((checksum << 15 | checksum >> 1) + byte) & 0xFFFF
    return checksum


def exfat_seed_sectors(image):
    bps = 1 << image[108]
    spc = 1 << image[109]
    fat_offset, fat_length, heap, count, root = struct.unpack_from("<IIIII", image, 80)
    cluster_bytes = bps * spc

    def chain(first, length, contiguous):
        n = max(1, (length + cluster_bytes - 1) // cluster_bytes) if length else 1
        if contiguous:
            return list(range(first, first + n))
        out = []
        while 2 <= first < count + 2 and first not in out and (length == 0 or len(out) < n):
            out.append(first)
            first = struct.unpack_from("<I", image, fat_offset * bps + 4 * first)[0]
        return out

    def sectors_of(clusters):
        return [heap + (c - 2) * spc + i for c in clusters for i in range(spc)]

    # The boot regions and the table, then the root, the bitmap, the up-case table and every directory.
    sectors = [s for s in nonzero_sectors(image) if s < heap]
    queue = [(root, 0, False)]
    while queue:
        first, length, contiguous = queue.pop()
        clusters = chain(first, length, contiguous)
        sectors += sectors_of(clusters)
        data = b"".join(image[(heap + (c - 2) * spc) * bps:(heap + (c - 1) * spc) * bps] for c in clusters)
        for at in range(0, len(data) - 64, 32):
            kind = data[at]
            if kind in (0x81, 0x82):
                first_cluster, size = struct.unpack_from("<IQ", data, at + 20)
                sectors += sectors_of(chain(first_cluster, size, False))
            elif kind == 0x85 and struct.unpack_from("<H", data, at + 4)[0] & 0x10 and data[at + 32] == 0xC0:
                stream = at + 32
                first_cluster, size = struct.unpack_from("<IQ", data, stream + 20)
                queue.append((first_cluster, size, bool(data[stream + 1] & 2)))
    return sectors


def exfat_seeds():
    image = load("exfat.img")
    write("exfat_reader", "exfat", encode(image, exfat_seed_sectors(image)))

    # Damaged: /contig/ (read first) starts inside /grow/'s chain, whose tail
    # the two directories then share.
    bps = 1 << image[108]
    cluster_bytes = bps << image[109]
    fat_offset, _, heap, _, root = struct.unpack_from("<IIIII", image, 80)

    def cluster_offset(cluster):
        return heap * bps + (cluster - 2) * cluster_bytes

    def chain(first):
        out = []
        while 2 <= first < 0xFFFFFFF7 and first not in out:
            out.append(first)
            first = struct.unpack_from("<I", image, fat_offset * bps + 4 * first)[0]
        return out

    slots = [cluster_offset(c) + at for c in chain(root) for at in range(0, cluster_bytes, 32)]

    def find_set(name):
        wanted = name.encode("utf-16-le")
        for i in range(len(slots) - 2):
            if (image[slots[i]], image[slots[i + 1]], image[slots[i + 2]]) == (0x85, 0xC0, 0xC1) and \
                    image[slots[i + 2] + 2:slots[i + 2] + 2 + len(wanted)] == wanted:
                return slots[i:i + image[slots[i] + 1] + 1]
        raise SystemExit("no set " + name)

    sectors = exfat_seed_sectors(image)
    grow = chain(struct.unpack_from("<I", image, find_set("grow")[1] + 20)[0])
    assert len(grow) == 12
    contig = find_set("contig")
    struct.pack_into("<I", image, contig[1] + 20, grow[5])
    struct.pack_into("<H", image, contig[0] + 2,
                     exfat_entry_set_checksum(b"".join(image[at:at + 32] for at in contig)))
    write("exfat_reader", "cross-linked-directories", encode(image, sectors))


if __name__ == "__main__":
    ntfs_seeds()
    fat32_seeds()
    exfat_seeds()
