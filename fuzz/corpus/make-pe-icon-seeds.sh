#!/usr/bin/env bash
# Makes the seed corpus of the PE icon reader: a resource-only DLL with two
# icon groups of three sizes (16, 32 and 48 pixels), and the same DLL cut in
# the middle of its resources. Needs python3, icotool (icoutils) and the MinGW
# binutils (binutils-mingw-w64).
#
# Usage: fuzz/corpus/make-pe-icon-seeds.sh   (writes fuzz/corpus/pe_icon/*.dll)
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/pe_icon"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 - <<'PY'
import struct, zlib
def png(n, rgba):
    raw = b''.join(b'\0' + bytes(rgba) * n for _ in range(n))
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', n, n, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
for n in (16, 32, 48):
    open(f'i{n}.png', 'wb').write(png(n, (200, 30, 30, 255)))
PY
icotool -c -o app.ico i16.png i32.png i48.png
printf '1 ICON "app.ico"\nMAINICON ICON "app.ico"\n' > app.rc
x86_64-w64-mingw32-windres --preprocessor=cpp --preprocessor-arg=-P -O coff app.rc -o app.o
x86_64-w64-mingw32-ld --dll -e 0 -o app.dll app.o
mkdir -p "$out"
cp app.dll "$out/three_sizes.dll"
head -c 3000 app.dll > "$out/truncated.dll"
