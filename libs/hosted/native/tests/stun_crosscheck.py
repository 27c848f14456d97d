"""Second readers of the STUN codec: python3-aioice and the cloud double's
own codec. Reads {"key": text, "ours": [hex, ...]} on stdin and writes
lines: "aioice I TEXT" and "double I TEXT" for how each reads our message I
(integrity checked with the key), and "theirs NAME HEX" for messages each
of them wrote for us to read."""
import json
import sys

sys.path.insert(0, sys.argv[1])  # the cloud double's folder

import stun  # noqa: E402
from aioiceturn import astun  # noqa: E402


def plain(v):
    if isinstance(v, bytes):
        return v.decode("utf-8", "replace")
    if isinstance(v, tuple):
        return [plain(x) for x in v]
    return v


def read_aioice(data, key):
    try:
        m = astun.parse_message(data, integrity_key=key)
    except ValueError as e:
        return "error " + str(e)
    return "%#x %#x %s" % (int(m.message_method), int(m.message_class), json.dumps(
        {k: plain(v) for k, v in m.attributes.items() if k != "MESSAGE-INTEGRITY"},
        sort_keys=True))


def read_double(data, key):
    try:
        m = stun.decode(data, key)
    except stun.StunError as e:
        return "error " + str(e)
    return "%#x %d %s %s" % (m.method, m.clazz, m.integrity,
                             json.dumps([[t, plain(v)] for t, v in m.attrs]))


def theirs(key):
    tid = b"THEIRS-tid12"
    out = {}
    ok = astun.Message(astun.Method.BINDING, astun.Class.RESPONSE, transaction_id=tid)
    ok.attributes["XOR-MAPPED-ADDRESS"] = ("198.51.100.9", 40000)
    ok.attributes["SOFTWARE"] = "aioice"
    ok.add_message_integrity(key)  # and a FINGERPRINT after it
    out["aioice-success"] = bytes(ok).hex()
    err = astun.Message(astun.Method.ALLOCATE, astun.Class.ERROR, transaction_id=tid)
    err.attributes["ERROR-CODE"] = (437, "Allocation Mismatch")
    out["aioice-error"] = bytes(err).hex()
    alloc = stun.Message(stun.ALLOCATE, stun.SUCCESS, tid, [
        (stun.XOR_RELAYED_ADDRESS, ("2001:db8::5", 50000)),
        (stun.XOR_MAPPED_ADDRESS, ("192.0.2.7", 0x2112)),
        (stun.LIFETIME, 600)])
    out["double-allocate"] = stun.encode(alloc, key).hex()
    return out


def main():
    req = json.load(sys.stdin)
    key = req["key"].encode()
    for i, h in enumerate(req["ours"]):
        data = bytes.fromhex(h)
        print("aioice %d %s" % (i, read_aioice(data, key)))
        print("double %d %s" % (i, read_double(data, key)))
    for name, h in theirs(key).items():
        print("theirs %s %s" % (name, h))


main()
