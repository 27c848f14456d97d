#!/usr/bin/env python3
"""An independent BED codec for the tests: each input line is a document in
hex; each output line is that document decoded and encoded again by this
codec, in hex, or "error <text>"."""
import struct
import sys


def decode(data):
    pos = 0
    table = []

    def num(width):
        nonlocal pos
        n = 1 << width
        if pos + n > len(data):
            raise ValueError("truncated")
        v = int.from_bytes(data[pos:pos + n], "big")
        pos += n
        return v

    def value(depth):
        nonlocal pos
        if depth >= 32:
            raise ValueError("nesting")
        if pos >= len(data):
            raise ValueError("truncated")
        tag = data[pos]
        pos += 1
        w, t = (tag >> 5) & 3, tag & 0x1F
        if tag & 0xE0 == 0xE0:
            count = value(depth + 1)
            assert count[0] == "int"
            items = [value(depth + 1) for _ in range(count[1])]
            if t == 0:
                return ("map", [(items[i][1], items[i + 1]) for i in range(0, len(items), 2)])
            return ("seq", items) if t == 1 else ("ucomp", t, items)
        if tag & 0x80:
            n = num(w)
            b = data[pos:pos + n]
            pos += n
            if t == 0:
                s = b.decode("utf-8")
                table.append(s)
                return ("str", s)
            return ("opaque", b) if t == 1 else ("raw", bytes([tag]) + n.to_bytes(1 << w, "big") + b)
        n = num(w)
        if t == 1:
            bits = 8 << w
            return ("int", n - (1 << bits) if n >> (bits - 1) else n)
        if t == 3 and w == 0:
            return ("bool", n)
        if t == 2 and w == 3:
            return ("time", n)
        if t == 0:
            return ("str", table[n])
        return ("raw", bytes([tag]) + n.to_bytes(1 << w, "big"))

    v = value(0)
    if pos != len(data):
        raise ValueError("trailing")
    return v


def encode(v):
    out = bytearray()
    table = {}

    def signed(t, x):
        for w, lim in enumerate((1 << 7, 1 << 15, 1 << 31, 1 << 63)):
            if -lim <= x < lim:
                out.append(w << 5 | t)
                out.extend((x & ((1 << (8 << w)) - 1)).to_bytes(1 << w, "big"))
                return

    def unsigned(t, x):
        w = 0 if x < 256 else 1 if x < 65536 else 2 if x < 1 << 32 else 3
        out.append(w << 5 | t)
        out.extend(x.to_bytes(1 << w, "big"))

    def variable(t, b):
        w = 0 if len(b) <= 255 else 1 if len(b) <= 65535 else 2
        out.append(0x80 | w << 5 | t)
        out.extend(len(b).to_bytes(1 << w, "big"))
        out.extend(b)

    def text(s):
        if s in table:
            unsigned(0, table[s])
        else:
            table[s] = len(table)
            variable(0, s.encode("utf-8"))

    def item(v):
        k = v[0]
        if k == "int":
            signed(1, v[1])
        elif k == "bool":
            out.extend((3, v[1]))
        elif k == "time":
            unsigned(2, v[1])
        elif k == "str":
            text(v[1])
        elif k == "opaque":
            variable(1, v[1])
        elif k == "raw":
            out.extend(v[1])
        elif k == "map":
            out.append(0xE0)
            signed(1, 2 * len(v[1]))
            for key, val in v[1]:
                text(key)
                item(val)
        else:
            t, items = (1, v[1]) if k == "seq" else (v[1], v[2])
            out.append(0xE0 | t)
            signed(1, len(items))
            for i in items:
                item(i)

    item(v)
    return bytes(out)


for line in sys.stdin:
    try:
        print(encode(decode(bytes.fromhex(line.strip()))).hex())
    except Exception as e:  # noqa: BLE001
        print("error", e)
