#!/usr/bin/env python3
"""Writes the seed corpus of the windows_hive fuzz target: small registry
hive files with the cells a real hive holds (nk keys, lh and ri subkey lists,
value lists, vk values of every common type, a big value in db segments, one
shared sk cell).

Usage: fuzz/make-windows-hive-corpus.py [FOLDER]   (default: fuzz/corpus/windows_hive)
"""
import os
import struct
import sys

NONE = 0xFFFFFFFF


class Hive:
    def __init__(self):
        self.cells = bytearray()  # the hbin data after its 32-byte header

    def alloc(self, body):
        """A used cell holding `body`; returns its offset from the first hbin."""
        size = (len(body) + 4 + 7) & ~7
        offset = 0x20 + len(self.cells)
        self.cells += struct.pack("<i", -size) + body + b"\0" * (size - 4 - len(body))
        return offset

    def patch(self, offset, at, fmt, *values):
        start = offset - 0x20 + 4 + at
        struct.pack_into(fmt, self.cells, start, *values)

    def nk(self, name, parent, sk, root=False):
        body = b"nk" + struct.pack("<H", 0x2C if root else 0x20) + b"\0" * 8 + struct.pack("<I", 0)
        body += struct.pack("<IIIIIIIII", parent, 0, 0, NONE, NONE, 0, NONE, sk, NONE)
        body += struct.pack("<HHIIII", len(name) * 2, 0, 0, 0, 0, 0) + struct.pack("<HH", len(name), 0)
        return self.alloc(body + name.encode("latin-1"))

    def set_subkeys(self, key, names_offsets, ri=False):
        def lh(entries):
            body = b"lh" + struct.pack("<H", len(entries))
            for name, offset in entries:
                h = 0
                for c in name.upper():
                    h = (h * 37 + ord(c)) & 0xFFFFFFFF
                body += struct.pack("<II", offset, h)
            return self.alloc(body)

        entries = sorted(names_offsets, key=lambda e: e[0].upper())
        if ri:
            half = len(entries) // 2
            lists = [lh(entries[:half]), lh(entries[half:])]
            target = self.alloc(b"ri" + struct.pack("<H", len(lists)) + b"".join(struct.pack("<I", o) for o in lists))
        else:
            target = lh(entries)
        self.patch(key, 0x14, "<I", len(entries))
        self.patch(key, 0x1C, "<I", target)

    def data(self, payload):
        if len(payload) <= 16344:
            return self.alloc(payload)
        segments = [self.alloc(payload[i:i + 16344]) for i in range(0, len(payload), 16344)]
        listing = self.alloc(b"".join(struct.pack("<I", s) for s in segments))
        return self.alloc(b"db" + struct.pack("<HI", len(segments), listing))

    def set_values(self, key, values):
        offsets = []
        for name, kind, payload in values:
            raw = name.encode("latin-1")
            if len(payload) <= 4:
                length, where = len(payload) | 0x80000000, struct.unpack("<I", payload.ljust(4, b"\0"))[0]
            else:
                length, where = len(payload), self.data(payload)
            body = b"vk" + struct.pack("<HIIIHH", len(raw), length, where, kind, 1 if raw else 0, 0)
            offsets.append(self.alloc(body + raw))
        listing = self.alloc(b"".join(struct.pack("<I", o) for o in offsets))
        self.patch(key, 0x24, "<I", len(values))
        self.patch(key, 0x28, "<I", listing)

    def bytes(self):
        hbin_size = (0x20 + len(self.cells) + 4 + 0xFFF) & ~0xFFF
        rest = hbin_size - 0x20 - len(self.cells)
        hbin = b"hbin" + struct.pack("<III", 0, hbin_size, 0) + b"\0" * 16 + bytes(self.cells)
        hbin += struct.pack("<i", rest) + b"\0" * (rest - 4)
        base = bytearray(0x1000)
        base[0:4] = b"regf"
        struct.pack_into("<IIQIIIIIII", base, 4, 1, 1, 0, 1, 5, 0, 1, self.root, hbin_size, 1)
        checksum = 0
        for i in range(0, 0x1FC, 4):
            checksum ^= struct.unpack_from("<I", base, i)[0]
        struct.pack_into("<I", base, 0x1FC, checksum)
        return bytes(base) + hbin


def utf16(text):
    return text.encode("utf-16-le") + b"\0\0"


def make(kind):
    h = Hive()
    # The root first, then its security cell, which every key shares.
    h.root = h.nk("ROOT", NONE, 0, root=True)
    sk = h.alloc(b"sk" + b"\0\0" + struct.pack("<IIII", 0, 0, 1, 20) + bytes([1, 0]) + struct.pack("<H", 0x8000)
                 + b"\0" * 16)
    h.patch(sk, 4, "<II", sk, sk)
    h.patch(h.root, 0x2C, "<I", sk)
    if kind == "empty":
        return h.bytes()
    if kind == "deep":
        parent = h.root
        for level in range(24):
            child = h.nk("Level%d" % level, parent, sk)
            h.set_subkeys(parent, [("Level%d" % level, child)])
            parent = child
        h.set_values(parent, [("Leaf", 1, utf16("bottom"))])
        return h.bytes()
    software = h.nk("Software", h.root, sk)
    system = h.nk("Select", h.root, sk)
    names = [("Software", software), ("Select", system)]
    if kind == "ri":
        for i in range(6):
            names.append(("Key%d" % i, h.nk("Key%d" % i, h.root, sk)))
    h.set_subkeys(h.root, names, ri=(kind == "ri"))
    h.set_values(system, [("Current", 4, struct.pack("<I", 1))])
    values = [
        ("", 1, utf16("default value")),
        ("SystemRoot", 1, utf16("C:\\Windows")),
        ("Path", 2, utf16("%SystemDrive%\\Üsers\\Zoë €")),
        ("Count", 4, struct.pack("<I", 0xDEADBEEF)),
        ("Big", 11, struct.pack("<Q", 0x0123456789ABCDEF)),
        ("List", 7, utf16("one") + utf16("twö") + b"\0\0"),
        ("Blob", 3, bytes(range(16))),
    ]
    if kind == "bigdata":
        values.append(("Huge", 3, bytes(i % 251 for i in range(40000))))
    h.set_values(software, values)
    return h.bytes()


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus", "windows_hive")
    os.makedirs(folder, exist_ok=True)
    for kind in ("empty", "values", "deep", "ri", "bigdata"):
        with open(os.path.join(folder, kind + ".hive"), "wb") as out:
            out.write(make(kind))


if __name__ == "__main__":
    main()
