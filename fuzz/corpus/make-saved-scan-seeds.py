#!/usr/bin/env python3
"""Makes the seeds of the saved-scan reader's fuzz target that hold what a
hostile file may hold:

- crowded-keys: a full artifact of a root folder and 20,000 files whose keys all
  map to one slot of a table hashed by multiplying with the golden ratio (key
  i is i times that number's inverse), so that a predictable table would load it
  in quadratic time;
- sparse-counts-v11 and sparse-counts-v6: headers whose counts are as high as
  the file's size allows, followed by nothing but zeros, which read as records
  of the key 0 (refused as duplicates from version 7, replacing each other
  before).

Usage: fuzz/corpus/make-saved-scan-seeds.py   (writes fuzz/corpus/saved_scan_reader/*)
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "saved_scan_reader")
GOLDEN = 0x9E3779B97F4A7C15
MASK = (1 << 64) - 1


def header(version, folders, files):
    out = b"BHKN" + struct.pack("<I", version)
    if version >= 4:
        out += struct.pack("<II", 0x8, 7) + bytes(512)  # keys keep case, serial 7, no name
    out += struct.pack("<qqd", folders, files, 45000.25)
    root = "/fuzz".encode()
    if version <= 8:
        out += bytes([len(root)]) + root.decode().encode("utf-16-le")
        if version >= 5:
            out += bytes([0])
    else:
        out += struct.pack("<I", len(root)) + root + struct.pack("<I", 0)
    if version >= 7:
        out += bytes([8])
    if version >= 8:
        out += bytes(16) + bytes([0]) + bytes(16) + bytes([0]) + bytes(16) + bytes([0])
    return out


def extended(value):
    if value == 0:
        return bytes([0])
    n = 1
    while value >= (1 << (8 * n)) - 1:
        n += 1
    return bytes([n]) + value.to_bytes(n, "little")


def trailer():
    return b"SFLD" + struct.pack("<III", 2, 4, 0)


def crowded(count):
    inverse = GOLDEN
    for _ in range(6):
        inverse = (inverse * (2 - GOLDEN * inverse)) & MASK
    out = header(11, 1, count)
    out += struct.pack("<Q", MASK) + extended(0x10) + extended(0) * 2 + extended(0) * 9  # the root folder
    for i in range(1, count + 1):
        out += struct.pack("<Q", (i * inverse) & MASK) + extended(0x20) + extended(0) * 2
    return out + trailer()


def sparse(version, size):
    head = header(version, 1, 0)
    minimum_file = 8 + 3 + (12 if version <= 2 else 0)
    files = (size - len(head) - 64) // minimum_file
    return header(version, 1, files).ljust(size, b"\0")


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {
        "crowded-keys": crowded(20000),
        "sparse-counts-v11": sparse(11, 65536),
        "sparse-counts-v6": sparse(6, 65536),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
