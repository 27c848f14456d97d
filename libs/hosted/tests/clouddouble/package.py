"""Configuration packages: the container of named sections, written and read."""
import struct

HEADER_MAGIC = 0x2EBEDEE0
TRAILER_MAGIC = 0xF104EACE


def write(sections):
    """The package of a {name: bytes} map, sections in byte-wise name order."""
    body = bytearray()
    for name in sorted(sections, key=lambda n: n.encode()):
        raw = name.encode()
        if not 1 <= len(raw) <= 63 or b"\0" in raw:
            raise ValueError("bad section name %r" % name)
        data = bytes(sections[name])
        body += struct.pack(">I", len(raw)) + raw + struct.pack(">I", len(data)) + data
    total = 20 + len(body)
    return (struct.pack(">II", HEADER_MAGIC, total) + bytes(body) +
            struct.pack(">III", 0, total, TRAILER_MAGIC))


def read(data):
    """The sections of a whole package (as write makes them)."""
    magic, total = struct.unpack_from(">II", data, 0)
    end_total, end_magic = struct.unpack_from(">II", data, len(data) - 8)
    if magic != HEADER_MAGIC or end_magic != TRAILER_MAGIC or total != len(data) or \
            end_total != total:
        raise ValueError("Malformed package file")
    pos, sections = 8, {}
    while True:
        (n,) = struct.unpack_from(">I", data, pos)
        pos += 4
        if n == 0:
            return sections
        if n > 63:
            raise ValueError("Invalid Section Name")
        name = data[pos:pos + n].decode()
        pos += n
        (d,) = struct.unpack_from(">I", data, pos)
        pos += 4
        if name in sections:
            raise ValueError("Duplicate section (%s) found in package" % name)
        sections[name] = bytes(data[pos:pos + d])
        pos += d
