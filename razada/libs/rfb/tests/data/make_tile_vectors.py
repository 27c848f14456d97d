#!/usr/bin/python3
# Writes ../TileVectors.inc: tile-format streams (TRLE, ZRLE, ZRLE2, Zlib)
# made by an encoder of its own here, compressed with Python's zlib and
# zstandard modules, with the expected picture. Run with Debian's python3
# (python3-zstandard).
import base64
import os
import random
import struct
import zlib

import zstandard

FRAME_W, FRAME_H = 72, 68
rng = random.Random(2026)


class Fmt:
    def __init__(self, bpp, cpixel, spare):  # spare: 3 first three bytes, 0 last three
        self.bpp, self.cpixel, self.spare = bpp, cpixel, spare

    def random_pixel(self):
        # A pool of colours keeps the vectors small; pools differ per format.
        b = self.bpp // 8
        if not hasattr(self, "pool"):
            self.pool = [[rng.randrange(256) for _ in range(b)] for _ in range(40)]
        px = list(rng.choice(self.pool))
        if self.cpixel == 3:
            px[self.spare] = 0
        return bytes(px)

    def cpix(self, px):
        if self.cpixel == 3:
            return px[:3] if self.spare == 3 else px[1:]
        return px


def run_length(r):
    out = bytearray()
    r -= 1
    while r >= 255:
        out.append(255)
        r -= 255
    out.append(r)
    return bytes(out)


def bits_for(p):
    return 1 if p <= 2 else 2 if p <= 4 else 4 if p <= 16 else 8


class TileEncoder:
    """Encodes tiles, choosing the subencoding from a mode list in turn."""

    MODES = ["raw", "solid", "packed2", "packed3", "packed5", "packed72", "plainrle",
             "palrle200", "palrle131", "reuse127", "reuse129"]

    def __init__(self, fmt, tile, filters=False):
        self.fmt, self.tile, self.filters = fmt, tile, filters
        self.prev = []  # previous palette
        self.k = 0

    def tile_data(self, w, h):
        """Returns (bytes, pixels) for one tile."""
        f = self.fmt
        mode = self.MODES[self.k % len(self.MODES)]
        self.k += 1
        n = w * h
        out = bytearray()
        if mode == "raw" or (mode.startswith("reuse") and len(self.prev) == 0):
            pix = [f.random_pixel() for _ in range(n)]
            out.append(127 if mode == "reuse127" else 0)
            if self.filters:
                code = [1, 2, 3, 0x10, 0x13, 0][(self.k // 2) % 6] if f.cpixel != 1 else 0
                if f.bpp != 32:
                    code &= 7
                out.append(code)
                for p in filter_tile(code, pix, w, h, f):
                    out += f.cpix(p)
            else:
                for p in pix:
                    out += f.cpix(p)
            return bytes(out), pix
        if self.filters:
            filt = 0
        if mode == "solid":
            c = f.random_pixel()
            out.append(1)
            if self.filters:
                out.append(0)
            out += f.cpix(c)
            self.prev = [c]
            return bytes(out), [c] * n
        if mode.startswith("packed") or mode == "reuse127":
            if mode == "reuse127":
                pal = self.prev
                out.append(127)
            else:
                pal = [f.random_pixel() for _ in range(int(mode[6:]))]
                out.append(len(pal))
            if self.filters:
                out.append(0)
            if mode != "reuse127":
                for c in pal:
                    out += f.cpix(c)
            if len(pal) == 1:
                return bytes(out), [pal[0]] * n
            bits = bits_for(len(pal))
            pix = []
            for y in range(h):
                acc, nb = 0, 0
                for x in range(w):
                    i = rng.randrange(len(pal))
                    pix.append(pal[i])
                    acc = (acc << bits) | i
                    nb += bits
                    if nb == 8:
                        out.append(acc)
                        acc, nb = 0, 0
                if nb:
                    out.append(acc << (8 - nb))
            self.prev = pal
            return bytes(out), pix
        # run-length modes
        if mode == "plainrle":
            out.append(128)
            if self.filters:
                out.append(0)
            pix, i = [], 0
            while i < n:
                r = min(n - i, rng.choice([1, 2, 5, 255, 256, 300, 600]))
                c = f.random_pixel()
                out += f.cpix(c) + run_length(r)
                pix += [c] * r
                i += r
            return bytes(out), pix
        if mode == "reuse129":
            pal = self.prev
            out.append(129)
            if self.filters:
                out.append(0)
        else:
            pal = [f.random_pixel() for _ in range(int(mode[6:]) - 128)]
            out.append(128 + len(pal))
            if self.filters:
                out.append(0)
            for c in pal:
                out += f.cpix(c)
            self.prev = pal
        if len(pal) == 1:
            return bytes(out), [pal[0]] * n
        pix, i = [], 0
        while i < n:
            r = min(n - i, rng.choice([1, 1, 3, 256, 514]))
            j = rng.randrange(len(pal))
            if r == 1:
                out.append(j)
            else:
                out.append(0x80 | j)
                out += run_length(r)
            pix += [pal[j]] * r
            i += r
        return bytes(out), pix

    def rect(self, frame, x0, y0, x1, y1):
        """Encodes a rectangle and paints it into frame."""
        out = bytearray()
        b = self.fmt.bpp // 8
        for ty in range(y0, y1, self.tile):
            for tx in range(x0, x1, self.tile):
                w, h = min(self.tile, x1 - tx), min(self.tile, y1 - ty)
                data, pix = self.tile_data(w, h)
                out += data
                for i, p in enumerate(pix):
                    x, y = tx + i % w, ty + i // w
                    at = (y * FRAME_W + x) * b
                    frame[at:at + b] = p
        return bytes(out)


def filter_tile(code, pix, w, h, f):
    """Forward XRLE filters on 4-byte (or smaller) pixels, as the encoder does."""
    b = f.bpp // 8
    data = bytearray(b"".join(pix))
    if code & 0x10:  # CHROMA_G for BGRX: red 2, green 1, blue 0
        for i in range(0, len(data), 4):
            g = data[i + 1]
            data[i + 2] = (data[i + 2] - g) & 255
            data[i] = (data[i] - g) & 255
    src = bytes(data)
    stride = w * b
    out = bytearray(src)
    sp = code & 7
    for i in range(len(src)):
        x, y = (i % stride), i // stride
        left = src[i - b] if x >= b else None
        up = src[i - stride] if y >= 1 else None
        if sp == 1 and left is not None:
            out[i] = (src[i] - left) & 255
        elif sp == 2 and up is not None:
            out[i] = (src[i] - up) & 255
        elif sp == 3:
            if y == 0 and left is not None:
                out[i] = (src[i] - left) & 255
            elif y >= 1 and left is None:
                out[i] = (src[i] - up) & 255
            elif y >= 1:
                ul = src[i - stride - b]
                pred = min(255, max(0, left + up - ul))
                out[i] = (src[i] - pred) & 255
    return [bytes(out[i:i + b]) for i in range(0, len(out), b)]


RECTS = [(0, 0, 72, 68), (3, 5, 70, 21), (60, 40, 72, 68), (7, 60, 8, 61)]


def frame_bytes(fmt):
    return bytearray(b"\xee" * (FRAME_W * FRAME_H * fmt.bpp // 8))


def b64(data):
    text = base64.b64encode(data).decode()
    return "\n".join('    "%s"' % text[i:i + 96] for i in range(0, len(text), 96))


def sync(z):
    return z.flush(zlib.Z_SYNC_FLUSH)


def emit(out, name, fmt_expr, tile_rects, chunks, prefixed, frame, note):
    out.append("// %s" % note)
    allb = b"".join(chunks)
    out.append("const char %sData[] =\n%s;" % (name, b64(allb)))
    out.append("const int32_t %sChunks[] = {%s};" % (name, ",".join(str(len(c)) for c in chunks)))
    exp = zlib.compress(bytes(frame), 9)
    out.append("const char %sExpected[] =\n%s;" % (name, b64(exp)))
    out.append("const TileVector %s = {%s, {%s}, %sData, %sChunks, %d, %sExpected, %s};"
               % (name, fmt_expr, ", ".join("Rect(%d, %d, %d, %d)" % r for r in tile_rects),
                  name, name, len(chunks), name, "true" if prefixed else "false"))
    out.append("")


def main():
    out = ["// Generated by data/make_tile_vectors.py; do not edit.", ""]
    first3 = Fmt(32, 3, 3)
    four = Fmt(32, 4, None)
    p8 = Fmt(8, 1, None)
    rgb565 = Fmt(16, 2, None)

    # TRLE: 16 x 16 tiles, no compression, 32 bpp with 3-byte pixels.
    frame = frame_bytes(first3)
    enc = TileEncoder(first3, 16)
    chunks = [enc.rect(frame, *r) for r in RECTS]
    emit(out, "kTrle32", "PixelFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0)", RECTS, chunks,
         False, frame, "TRLE, rgb888 little-endian: compressed pixels of three bytes")

    # TRLE at 16 bpp.
    frame = frame_bytes(rgb565)
    enc = TileEncoder(rgb565, 16)
    chunks = [enc.rect(frame, *r) for r in RECTS]
    emit(out, "kTrle16", "PixelFormat::rgb565()", RECTS, chunks, False, frame, "TRLE, rgb565")

    # ZRLE, protocol 3: one zlib stream over all rectangles, a sync flush
    # after each, a u32 length before each. The second announces surplus
    # compressed data that must be inflated and dropped.
    frame = frame_bytes(first3)
    enc = TileEncoder(first3, 64)
    z = zlib.compressobj(6, zlib.DEFLATED, 15, 8)
    chunks = []
    for i, r in enumerate(RECTS):
        body = z.compress(enc.rect(frame, *r)) + sync(z)
        if i == 1:
            body += z.compress(b"surplus" * 50) + sync(z)
        chunks.append(struct.pack(">I", len(body)) + body)
    emit(out, "kZrleP3", "PixelFormat(32, 24, false, true, 255, 255, 255, 16, 8, 0)", RECTS, chunks,
         True, frame, "ZRLE with length prefixes, one zlib stream, surplus in the second rectangle")

    # ZRLE, protocol 4: each rectangle is a message of its own.
    frame = frame_bytes(p8)
    enc = TileEncoder(p8, 64)
    z = zlib.compressobj(9, zlib.DEFLATED, 15, 8)
    chunks = [z.compress(enc.rect(frame, *r)) + sync(z) for r in RECTS]
    emit(out, "kZrleV4", "PixelFormat::pal8()", RECTS, chunks, False, frame,
         "ZRLE in messages, 8 bpp, one zlib stream")

    # ZRLE2: 4-byte pixels (alpha at 24), a filter byte per tile, zstd.
    frame = frame_bytes(four)
    enc = TileEncoder(four, 64, filters=True)
    zc = zstandard.ZstdCompressor(level=3).compressobj()
    chunks = []
    for r in RECTS:
        body = zc.compress(enc.rect(frame, *r)) + zc.flush(zstandard.COMPRESSOBJ_FLUSH_BLOCK)
        chunks.append(struct.pack(">I", len(body)) + body)
    emit(out, "kZrle2P3", "PixelFormat(32, 32, false, true, 255, 255, 255, 16, 8, 0, 24, 255)", RECTS,
         chunks, True, frame, "ZRLE2 with length prefixes, filters, one zstd stream")

    # Zlib: raw pixels through one zlib stream, protocol 3.
    frame = frame_bytes(rgb565)
    z = zlib.compressobj(6, zlib.DEFLATED, 15, 8)
    chunks = []
    for (x0, y0, x1, y1) in RECTS:
        raw = bytearray()
        for y in range(y0, y1):
            for x in range(x0, x1):
                p = rgb565.random_pixel()
                raw += p
                at = (y * FRAME_W + x) * 2
                frame[at:at + 2] = p
        body = z.compress(bytes(raw)) + sync(z)
        chunks.append(struct.pack(">I", len(body)) + body)
    emit(out, "kZlibP3", "PixelFormat::rgb565()", RECTS, chunks, True, frame,
         "Zlib with length prefixes, one zlib stream")

    # ZRLE whose zlib stream ends before the tiles do.
    enc = TileEncoder(p8, 64)
    frame = frame_bytes(p8)
    data = enc.rect(frame, 0, 0, 72, 68)
    body = zlib.compress(data[: len(data) // 2])
    out.append("// ZRLE, protocol 3, whose zlib stream ends halfway through the tiles")
    out.append("const char kZrleShort[] =\n%s;" % b64(struct.pack(">I", len(body)) + body))
    out.append("")

    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "TileVectors.inc"), "w") as f:
        f.write("\n".join(out))


main()
