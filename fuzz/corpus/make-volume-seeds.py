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


def exfat_seeds():
    image = load("exfat.img")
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
    write("exfat_reader", "exfat", encode(image, sectors))


if __name__ == "__main__":
    ntfs_seeds()
    fat32_seeds()
    exfat_seeds()
