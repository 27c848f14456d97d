"""The cloud double's own BED codec.

Python values stand for BED values: int, bool, str, bytes (opaque), dict
(map, in insertion order), list (sequence), Time, and the two Unknown forms
that keep what this codec does not understand so that it re-encodes as it
came."""
import base64
import datetime

CONTENT_TYPE = "application/vnd.tessaly.bed"
MAX_SIZE = 16 * 1024 * 1024
TICKS_PER_SECOND = 10_000_000
_EPOCH_1601 = datetime.datetime(1601, 1, 1, tzinfo=datetime.timezone.utc)


class BedError(Exception):
    """A decoding or lookup failure, with the message the client gives it."""


class Time:
    """An instant in 100 ns ticks since 1601-01-01 UTC, as BED carries it."""

    def __init__(self, ticks):
        self.ticks = ticks

    @classmethod
    def from_datetime(cls, dt):
        delta = dt - _EPOCH_1601
        return cls((delta.days * 86400 + delta.seconds) * TICKS_PER_SECOND +
                   delta.microseconds * 10)

    @classmethod
    def now(cls):
        return cls.from_datetime(datetime.datetime.now(datetime.timezone.utc))

    def to_datetime(self):
        return _EPOCH_1601 + datetime.timedelta(microseconds=self.ticks // 10)

    def __eq__(self, other):
        return isinstance(other, Time) and other.ticks == self.ticks

    def __repr__(self):
        return "Time(%d)" % self.ticks


class Unknown:
    """A scalar or variable-length item of a type nobody knows: its bytes."""

    def __init__(self, raw):
        self.raw = bytes(raw)

    def __eq__(self, other):
        return isinstance(other, Unknown) and other.raw == self.raw


class UnknownComposite:
    def __init__(self, type_, items):
        self.type = type_
        self.items = list(items)

    def __eq__(self, other):
        return (isinstance(other, UnknownComposite) and other.type == self.type and
                other.items == self.items)


# Civil dates as day counts (proleptic Gregorian), valid for any year.
def _days_from_civil(y, m, d):
    y -= m <= 2
    era = y // 400
    yoe = y - era * 400
    doy = (153 * (m + (-3 if m > 2 else 9)) + 2) // 5 + d - 1
    doe = yoe * 365 + yoe // 4 - yoe // 100 + doy
    return era * 146097 + doe - 719468


def _civil_from_days(z):
    z += 719468
    era = z // 146097
    doe = z - era * 146097
    yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365
    doy = doe - (365 * yoe + yoe // 4 - yoe // 100)
    mp = (5 * doy + 2) // 153
    d = doy - (153 * mp + 2) // 5 + 1
    m = mp + (3 if mp < 10 else -9)
    return yoe + era * 400 + (m <= 2), m, d


_DAYS_1601 = _days_from_civil(1601, 1, 1)


def _is_leap(y):
    return y % 4 == 0 and (y % 100 != 0 or y % 400 == 0)


def _month_length(y, m):
    return (31, 29 if _is_leap(y) else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)[m - 1]


def pack_time(ticks):
    """The packed date-time of an instant, in UTC."""
    ms = (ticks // 10000) % 1000
    secs = ticks // TICKS_PER_SECOND
    days, rest = divmod(secs, 86400)
    y, m, d = _civil_from_days(days + _DAYS_1601)
    hh, rest = divmod(rest, 3600)
    mm, ss = divmod(rest, 60)
    return (y << 47 | m << 43 | d << 38 | hh << 33 | mm << 27 | ss << 21 | ms << 11)


def unpack_time(n):
    if n >> 61:
        raise BedError("BED decode error")
    off = n & 0x7FF
    off = off - 0x800 if off & 0x400 else off
    ms = n >> 11 & 0x3FF
    ss = n >> 21 & 0x3F
    mm = n >> 27 & 0x3F
    hh = n >> 33 & 0x1F
    d = n >> 38 & 0x1F
    m = n >> 43 & 0xF
    y = n >> 47 & 0x3FFF
    if not (1 <= m <= 12 and 1 <= d <= _month_length(y, m) and hh < 24 and mm < 60 and
            ss < 61 and ms <= 999):
        raise BedError("BED decode error")
    days = _days_from_civil(y, m, d) - _DAYS_1601
    secs = days * 86400 + hh * 3600 + mm * 60 + ss
    return secs * TICKS_PER_SECOND + ms * 10000 - off * 600_000_000


class _Writer:
    def __init__(self):
        self.out = bytearray()
        self.table = {}

    def signed(self, t, x, widths=4):
        for w in range(widths):
            lim = 1 << ((8 << w) - 1)
            if -lim <= x < lim:
                self.out.append(w << 5 | t)
                self.out += (x & ((1 << (8 << w)) - 1)).to_bytes(1 << w, "big")
                return
        raise BedError("BED value out of range")

    def unsigned(self, t, x):
        w = 0 if x < 256 else 1 if x < 65536 else 2 if x < 1 << 32 else 3
        self.out.append(w << 5 | t)
        self.out += x.to_bytes(1 << w, "big")

    def variable(self, t, b):
        w = 0 if len(b) <= 255 else 1 if len(b) <= 65535 else 2
        self.out.append(0x80 | w << 5 | t)
        self.out += len(b).to_bytes(1 << w, "big")
        self.out += b

    def text(self, s):
        i = self.table.get(s)
        if i is not None:
            self.unsigned(0, i)
        else:
            self.table[s] = len(self.table)
            self.variable(0, s.encode("utf-8"))

    def value(self, v):
        if isinstance(v, bool):
            self.out += bytes((3, int(v)))
        elif isinstance(v, int):
            self.signed(1, v)
        elif isinstance(v, str):
            self.text(v)
        elif isinstance(v, (bytes, bytearray)):
            self.variable(1, bytes(v))
        elif isinstance(v, Time):
            self.unsigned(2, pack_time(v.ticks))
        elif isinstance(v, dict):
            self.out.append(0xE0)
            self.signed(1, 2 * len(v), 3)
            for k, x in v.items():
                self.text(k)
                self.value(x)
        elif isinstance(v, (list, tuple)):
            self.out.append(0xE1)
            self.signed(1, len(v), 3)
            for x in v:
                self.value(x)
        elif isinstance(v, Unknown):
            self.out += v.raw
        elif isinstance(v, UnknownComposite):
            self.out.append(0xE0 | v.type)
            self.signed(1, len(v.items))
            for x in v.items:
                self.value(x)
        else:
            raise TypeError("no BED form for %r" % (v,))


def encode(value):
    w = _Writer()
    w.value(value)
    return bytes(w.out)


class _Reader:
    def __init__(self, data, limit):
        self.data = bytes(data)
        self.pos = 0
        self.table = []
        self.depth = 0
        self.limit = limit

    def take(self, n):
        if self.pos + n > len(self.data):
            raise BedError("Truncated BED")
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def number(self, w):
        return int.from_bytes(self.take(1 << w), "big")

    def value(self):
        if self.depth >= 32:
            raise BedError("Unsupported nesting")
        if self.pos >= self.limit:
            raise BedError("BED data too large")
        self.depth += 1
        try:
            tag = self.take(1)[0]
            w, t = tag >> 5 & 3, tag & 0x1F
            if tag & 0xE0 == 0xE0:
                return self.composite(t)
            if tag & 0x80:
                return self.variable(tag, w, t)
            return self.scalar(tag, w, t)
        finally:
            self.depth -= 1

    def composite(self, t):
        count = self.value()
        if not isinstance(count, int) or isinstance(count, bool):
            raise BedError("Unexpected BED type")
        if (count & 0xFFFFFFFFFFFFFFFF) >= 2147483647 or 8 * count >= self.limit or \
                8 * count + self.pos >= self.limit:
            raise BedError("BED composite bad length")
        if t == 0:
            if count % 2:
                raise BedError("BED map bad length")
            m = {}
            for _ in range(count // 2):
                k = self.value()
                v = self.value()
                if not isinstance(k, str):
                    raise BedError("Unexpected BED type")
                if k in m:
                    raise BedError("BED decode error")
                m[k] = v
            return m
        items = [self.value() for _ in range(count)]
        return items if t == 1 else UnknownComposite(t, items)

    def variable(self, tag, w, t):
        n = self.number(w)
        if n >= self.limit or self.pos + n >= self.limit:
            raise BedError("BED variable data too large")
        b = self.take(n)
        if t == 1:
            return b
        if t == 0:
            try:
                s = b.decode("utf-8")
            except UnicodeDecodeError:
                raise BedError("BED decode error") from None
            self.table.append(s)
            return s
        return Unknown(bytes([tag]) + n.to_bytes(1 << w, "big") + b)

    def scalar(self, tag, w, t):
        n = self.number(w)
        bits = 8 << w
        if t == 1:
            return n - (1 << bits) if n >> (bits - 1) else n
        if t == 2 and w == 3:
            return Time(unpack_time(n))
        if t == 3 and w == 0:
            if n > 1:
                raise BedError("BED decode error")
            return bool(n)
        if t == 0:
            if n >= len(self.table):
                raise BedError("BED decode error")
            return self.table[n]
        return Unknown(bytes([tag]) + n.to_bytes(1 << w, "big"))


def check_content_type(content_type):
    if content_type is None:
        return
    if content_type in (CONTENT_TYPE, "application/octet-stream"):
        return
    if content_type.strip(" \t\r\n").lower() in (CONTENT_TYPE, "application/octet-stream"):
        return
    raise BedError("Unknown Content-Type")


def decode(data, top_level=True, content_type=None, limit=MAX_SIZE):
    """One document; with top_level, a map with nothing after it."""
    check_content_type(content_type)
    r = _Reader(data, limit)
    v = r.value()
    if top_level:
        if not isinstance(v, dict):
            raise BedError("Unexpected BED type")
        if r.pos != len(r.data):
            raise BedError("Trailing bytes after BED")
    return v


def find_encoded_value(data, key):
    """(start, end) of the bytes of one entry's value in an encoded map."""
    if not data or data[0] != 0xE0:
        raise BedError("BED data not a map")
    r = _Reader(data, MAX_SIZE)
    r.pos = 1
    count = r.value()
    if not isinstance(count, int) or count < 0 or count % 2:
        raise BedError("BED decode error")
    for _ in range(count // 2):
        k = r.value()
        start = r.pos
        r.value()
        if k == key:
            return start, r.pos
    raise BedError("BED key '%s' not found" % key)


# The JSON form that the control socket and the request log use: JSON's own
# types where they fit, objects with one "$" member for the rest.
def to_json(v):
    if isinstance(v, (bool, int, str)):
        return v
    if isinstance(v, (bytes, bytearray)):
        return {"$opaque": base64.b64encode(bytes(v)).decode()}
    if isinstance(v, Time):
        return {"$time": v.ticks}
    if isinstance(v, dict):
        return {k: to_json(x) for k, x in v.items()}
    if isinstance(v, list):
        return [to_json(x) for x in v]
    if isinstance(v, Unknown):
        return {"$unknown": base64.b64encode(v.raw).decode()}
    if isinstance(v, UnknownComposite):
        return {"$composite": v.type, "items": [to_json(x) for x in v.items]}
    raise TypeError(v)


def from_json(v):
    if isinstance(v, dict):
        if "$opaque" in v:
            return base64.b64decode(v["$opaque"])
        if "$time" in v:
            t = v["$time"]
            if isinstance(t, str):
                return Time.from_datetime(datetime.datetime.fromisoformat(t.replace("Z", "+00:00")))
            return Time(t)
        if "$unknown" in v:
            return Unknown(base64.b64decode(v["$unknown"]))
        if "$composite" in v:
            return UnknownComposite(v["$composite"], [from_json(x) for x in v["items"]])
        return {k: from_json(x) for k, x in v.items()}
    if isinstance(v, list):
        return [from_json(x) for x in v]
    return v
