"""STUN and TURN messages (RFC 5389 layout, the TURN methods and attributes of
RFC 5766, ACCESS-TOKEN of RFC 7635): the subset the cloud's STUN and TURN
servers speak, with MESSAGE-INTEGRITY keyed by the caller (no key
derivation) and no FINGERPRINT of its own."""
import hashlib
import hmac
import ipaddress
import struct

COOKIE = 0x2112A442
HEADER = 20

# Methods
BINDING, ALLOCATE, REFRESH, SEND, DATA_METHOD, CREATE_PERMISSION, CHANNEL_BIND = \
    0x001, 0x003, 0x004, 0x006, 0x007, 0x008, 0x009
# Classes
REQUEST, INDICATION, SUCCESS, ERROR = 0, 1, 2, 3

# Attributes
USERNAME = 0x0006
MESSAGE_INTEGRITY = 0x0008
ERROR_CODE = 0x0009
UNKNOWN_ATTRIBUTES = 0x000A
CHANNEL_NUMBER = 0x000C
LIFETIME = 0x000D
XOR_PEER_ADDRESS = 0x0012
DATA = 0x0013
XOR_RELAYED_ADDRESS = 0x0016
REQUESTED_TRANSPORT = 0x0019
DONT_FRAGMENT = 0x001A
ACCESS_TOKEN = 0x001B
XOR_MAPPED_ADDRESS = 0x0020
SOFTWARE = 0x8022

_BYTES = {USERNAME, DATA, ACCESS_TOKEN, SOFTWARE}
_ADDRESSES = {XOR_PEER_ADDRESS, XOR_RELAYED_ADDRESS, XOR_MAPPED_ADDRESS}
_WORDS = {CHANNEL_NUMBER, LIFETIME, REQUESTED_TRANSPORT}


class StunError(ValueError):
    """A datagram that is not a well-formed STUN message."""


class Message:
    """One message. `attrs` is a list of (type, value) in wire order: bytes for
    USERNAME, DATA, ACCESS-TOKEN and SOFTWARE; (host text, port) for the
    addresses; an int for CHANNEL-NUMBER, LIFETIME and REQUESTED-TRANSPORT;
    (code, reason) for ERROR-CODE; a list of types for UNKNOWN-ATTRIBUTES;
    None for DONT-FRAGMENT and MESSAGE-INTEGRITY; raw bytes for other types.
    After parsing, `integrity` is None (no MESSAGE-INTEGRITY, or no key given),
    True or False; attributes after MESSAGE-INTEGRITY are not read."""

    def __init__(self, method, clazz, transaction_id, attrs=None):
        self.method = method
        self.clazz = clazz
        self.transaction_id = bytes(transaction_id)
        if len(self.transaction_id) != 12:
            raise ValueError("a transaction id has 12 bytes")
        self.attrs = list(attrs or [])
        self.integrity = None

    def get(self, t, default=None):
        for k, v in self.attrs:
            if k == t:
                return v
        return default

    def has(self, t):
        return any(k == t for k, _ in self.attrs)

    def types(self):
        return [k for k, _ in self.attrs]

    def __repr__(self):
        return "Message(method=%#x, class=%d, attrs=%r)" % (self.method, self.clazz, self.attrs)


def message_type(method, clazz):
    return ((method & 0x0F80) << 2) | ((method & 0x0070) << 1) | (method & 0x000F) | \
        ((clazz & 2) << 7) | ((clazz & 1) << 4)


def split_type(t):
    method = ((t >> 2) & 0x0F80) | ((t >> 1) & 0x0070) | (t & 0x000F)
    clazz = ((t >> 7) & 2) | ((t >> 4) & 1)
    return method, clazz


def is_stun(data):
    """A datagram that may be STUN (ChannelData starts at 0x40)."""
    return len(data) >= HEADER and data[0] < 0x40 and \
        struct.unpack_from("!I", data, 4)[0] == COOKIE


def _xor_mask(header):
    return header[4:20]


def _pack_address(value, header):
    host, port = value
    ip = ipaddress.ip_address(host)
    raw = ip.packed
    mask = _xor_mask(header)
    family = 1 if ip.version == 4 else 2
    return struct.pack("!BBH", 0, family, port ^ 0x2112) + bytes(
        b ^ m for b, m in zip(raw, mask))


def _unpack_address(v, header):
    if len(v) < 4:
        raise StunError("short address attribute")
    family, xport = v[1], struct.unpack_from("!H", v, 2)[0]
    size = {1: 4, 2: 16}.get(family)
    if size is None or len(v) != 4 + size:
        raise StunError("bad address family %d or length %d" % (family, len(v)))
    raw = bytes(b ^ m for b, m in zip(v[4:], _xor_mask(header)))
    return str(ipaddress.ip_address(raw)), xport ^ 0x2112


def _integrity(data, key):
    return hmac.new(key, data, hashlib.sha1).digest()


def encode(msg, key=None):
    """The message's bytes; with a key, MESSAGE-INTEGRITY is appended last
    (a MESSAGE-INTEGRITY in `attrs` is left out)."""
    header = bytearray(struct.pack("!HHI", message_type(msg.method, msg.clazz), 0, COOKIE) +
                       msg.transaction_id)
    body = bytearray()
    for t, v in msg.attrs:
        if t == MESSAGE_INTEGRITY:
            continue
        if t in _BYTES:
            value = v.encode() if isinstance(v, str) else bytes(v)
        elif t in _ADDRESSES:
            value = _pack_address(v, header)
        elif t == CHANNEL_NUMBER:
            value = struct.pack("!HH", v, 0)
        elif t == LIFETIME:
            value = struct.pack("!I", v)
        elif t == REQUESTED_TRANSPORT:
            value = struct.pack("!B3x", v)
        elif t == ERROR_CODE:
            code, reason = v
            value = struct.pack("!HBB", 0, code // 100, code % 100) + reason.encode()
        elif t == UNKNOWN_ATTRIBUTES:
            value = b"".join(struct.pack("!H", x) for x in v)
        elif t == DONT_FRAGMENT:
            value = b""
        else:
            value = bytes(v)
        body += struct.pack("!HH", t, len(value)) + value + bytes(-len(value) % 4)
    if key is not None:
        struct.pack_into("!H", header, 2, len(body) + 24)
        mac = _integrity(bytes(header + body), key)
        body += struct.pack("!HH", MESSAGE_INTEGRITY, 20) + mac
    struct.pack_into("!H", header, 2, len(body))
    return bytes(header + body)


def decode(data, key=None):
    """Parses a datagram; raises StunError when it is not well formed.
    MESSAGE-INTEGRITY is checked over the message up to it, with the header
    length made to end at it (so a FINGERPRINT may follow, as RFC 5389 has
    it)."""
    data = bytes(data)
    if len(data) < HEADER:
        raise StunError("shorter than a STUN header")
    t, length, cookie = struct.unpack_from("!HHI", data)
    if t & 0xC000:
        raise StunError("not a STUN message")
    if length % 4 or length != len(data) - HEADER:
        raise StunError("length %d does not match %d bytes" % (length, len(data)))
    if cookie != COOKIE:
        raise StunError("no magic cookie")
    method, clazz = split_type(t)
    msg = Message(method, clazz, data[8:20])
    header = data[:HEADER]
    pos = HEADER
    while pos < len(data):
        if pos + 4 > len(data):
            raise StunError("truncated attribute header")
        at, alen = struct.unpack_from("!HH", data, pos)
        end = pos + 4 + alen
        if end + (-alen % 4) > len(data):
            raise StunError("attribute %#x runs past the message" % at)
        v = data[pos + 4:end]
        if at == MESSAGE_INTEGRITY:
            if alen != 20:
                raise StunError("MESSAGE-INTEGRITY of %d bytes" % alen)
            msg.attrs.append((at, None))
            if key is not None:
                check = bytearray(data[:pos])
                struct.pack_into("!H", check, 2, pos - HEADER + 24)
                msg.integrity = hmac.compare_digest(_integrity(bytes(check), key), v)
            break
        if at in _BYTES:
            value = v
        elif at in _ADDRESSES:
            value = _unpack_address(v, header)
        elif at in _WORDS:
            if alen != 4:
                raise StunError("attribute %#x of %d bytes" % (at, alen))
            value = {CHANNEL_NUMBER: struct.unpack("!H", v[:2])[0],
                     LIFETIME: struct.unpack("!I", v)[0], REQUESTED_TRANSPORT: v[0]}[at]
        elif at == ERROR_CODE:
            if alen < 4 or v[2] > 9 or v[3] > 99:
                raise StunError("bad ERROR-CODE")
            value = (v[2] * 100 + v[3], v[4:].decode("utf-8", "replace"))
        elif at == UNKNOWN_ATTRIBUTES:
            if alen % 2:
                raise StunError("odd UNKNOWN-ATTRIBUTES")
            value = [struct.unpack_from("!H", v, i)[0] for i in range(0, alen, 2)]
        elif at == DONT_FRAGMENT:
            if alen:
                raise StunError("DONT-FRAGMENT with a value")
            value = None
        else:
            value = v
        msg.attrs.append((at, value))
        pos = end + (-alen % 4)
    return msg


# ChannelData (RFC 5766): channel number 0x4000-0x7FFE, length, payload.

def is_channel_data(data):
    return len(data) >= 4 and 0x40 <= data[0] <= 0x7F


def encode_channel_data(channel, payload):
    return struct.pack("!HH", channel, len(payload)) + bytes(payload)


def decode_channel_data(data):
    """(channel, payload); trailing bytes (padding) are ignored."""
    if len(data) < 4:
        raise StunError("short ChannelData")
    channel, length = struct.unpack_from("!HH", data)
    if length + 4 > len(data):
        raise StunError("ChannelData payload runs past the datagram")
    return channel, bytes(data[4:4 + length])
