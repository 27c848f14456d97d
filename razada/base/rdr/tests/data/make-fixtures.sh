#!/usr/bin/env bash
# Makes the compressed fixtures of the stream tests with the reference tools:
# gzip, python3's zlib and the zstd command. Run from this folder.
set -euo pipefail

python3 - <<'PY'
import random
r = random.Random(1234)
words = "the quick brown fox jumps over lazy dog frame buffer pixel rectangle".split()
text = " ".join(r.choice(words) for _ in range(1500)).encode()
binary = bytes(r.randrange(256) for _ in range(3000))
# A screen-like run: rows of a gradient with a repeated cursor block.
screen = bytearray()
for y in range(24):
    for x in range(96):
        screen += bytes([x * 2 & 0xff, y * 5 & 0xff, 0x40, 0xff]) if (x // 8 + y // 8) % 5 else b"\x10\x20\x30\xff"
open("sample.bin", "wb").write(text + binary + bytes(screen))
PY

gzip -9 -c sample.bin > sample.bin.gz
python3 -c 'import zlib; open("sample.bin.zlib","wb").write(zlib.compress(open("sample.bin","rb").read(), 6))'
zstd -q -f -19 -c sample.bin > sample.bin.zst
# Two frames back to back: the first half and the second half.
head -c 5000 sample.bin | zstd -q -c > sample.two.zst
tail -c +5001 sample.bin | zstd -q -c >> sample.two.zst

# A gzip member with every optional header field: extra, name, comment and
# the header checksum.
python3 - <<'PY'
import struct, zlib
data = open("sample.bin", "rb").read()
flags = 0x02 | 0x04 | 0x08 | 0x10
header = b"\x1f\x8b\x08" + bytes([flags]) + struct.pack("<I", 0) + b"\x00\x03"
extra = b"AB\x03\x00xyz"
header += struct.pack("<H", len(extra)) + extra
header += b"sample.bin\x00" + b"made for the stream tests\x00"
header += struct.pack("<H", zlib.crc32(header) & 0xffff)
c = zlib.compressobj(9, zlib.DEFLATED, -15)
body = c.compress(data) + c.flush()
trailer = struct.pack("<II", zlib.crc32(data), len(data) & 0xffffffff)
open("sample.flags.gz", "wb").write(header + body + trailer)
PY
