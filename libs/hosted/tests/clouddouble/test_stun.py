import os
import struct
import unittest
from collections import OrderedDict

import stun
from aioiceturn import astun

KEY = b"double-password"
TID = bytes(range(1, 13))

# Our attribute, aioice's name and the value in each codec's form.
CASES = [
    ("a Binding request with user name and software", stun.BINDING, stun.REQUEST, [
        (stun.USERNAME, b"double-user", "USERNAME", "double-user"),
        (stun.SOFTWARE, b"Tessaly 5", "SOFTWARE", "Tessaly 5")]),
    ("an Allocate success over IPv4", stun.ALLOCATE, stun.SUCCESS, [
        (stun.XOR_RELAYED_ADDRESS, ("127.0.0.1", 50000), "XOR-RELAYED-ADDRESS",
         ("127.0.0.1", 50000)),
        (stun.XOR_MAPPED_ADDRESS, ("192.0.2.7", 0x2112), "XOR-MAPPED-ADDRESS",
         ("192.0.2.7", 0x2112)),
        (stun.LIFETIME, 600, "LIFETIME", 600)]),
    ("a Binding success over IPv6", stun.BINDING, stun.SUCCESS, [
        (stun.XOR_MAPPED_ADDRESS, ("2001:db8::42", 3478), "XOR-MAPPED-ADDRESS",
         ("2001:db8::42", 3478))]),
    ("an Allocate request with token and transport", stun.ALLOCATE, stun.REQUEST, [
        (stun.REQUESTED_TRANSPORT, 17, "REQUESTED-TRANSPORT", 0x11000000),
        (stun.ACCESS_TOKEN, b"\x00token\xff" * 5, "ACCESS-TOKEN", b"\x00token\xff" * 5),
        (stun.USERNAME, b"kid-1", "USERNAME", "kid-1")]),
    ("a ChannelBind request", stun.CHANNEL_BIND, stun.REQUEST, [
        (stun.CHANNEL_NUMBER, 0x4001, "CHANNEL-NUMBER", 0x4001),
        (stun.XOR_PEER_ADDRESS, ("10.1.2.3", 9), "XOR-PEER-ADDRESS", ("10.1.2.3", 9))]),
    ("a Data indication", stun.DATA_METHOD, stun.INDICATION, [
        (stun.XOR_PEER_ADDRESS, ("10.1.2.3", 9), "XOR-PEER-ADDRESS", ("10.1.2.3", 9)),
        (stun.DATA, b"hello", "DATA", b"hello")]),
    ("an error response", stun.REFRESH, stun.ERROR, [
        (stun.ERROR_CODE, (437, "Allocation Mismatch"), "ERROR-CODE",
         (437, "Allocation Mismatch"))]),
]

CLASSES = {stun.REQUEST: astun.Class.REQUEST, stun.INDICATION: astun.Class.INDICATION,
           stun.SUCCESS: astun.Class.RESPONSE, stun.ERROR: astun.Class.ERROR}


class CodecAgainstAioice(unittest.TestCase):
    def test_ours_parse_in_aioice_with_and_without_integrity(self):
        for name, method, clazz, attrs in CASES:
            with self.subTest(name):
                msg = stun.Message(method, clazz, TID, [(t, v) for t, v, _, _ in attrs])
                for key in (None, KEY):
                    theirs = astun.parse_message(stun.encode(msg, key), integrity_key=key)
                    self.assertEqual(theirs.message_method, method)
                    self.assertEqual(theirs.message_class, CLASSES[clazz])
                    self.assertEqual(theirs.transaction_id, TID)
                    got = [(n, theirs.attributes[n]) for _, _, n, _ in attrs]
                    self.assertEqual(got, [(n, v) for _, _, n, v in attrs])
                    self.assertEqual("MESSAGE-INTEGRITY" in theirs.attributes, key is not None)
                with self.assertRaisesRegex(ValueError, "integrity"):
                    astun.parse_message(stun.encode(msg, KEY), integrity_key=b"other")

    def test_aioice_messages_parse_here_with_integrity_and_fingerprint(self):
        for name, method, clazz, attrs in CASES:
            with self.subTest(name):
                theirs = astun.Message(astun.Method(method), CLASSES[clazz], TID,
                                       OrderedDict((n, v) for _, _, n, v in attrs))
                theirs.add_message_integrity(KEY)  # adds FINGERPRINT after it
                data = bytes(theirs)
                ours = stun.decode(data, KEY)
                self.assertEqual((ours.method, ours.clazz, ours.transaction_id),
                                 (method, clazz, TID))
                self.assertEqual(ours.attrs, [(t, v) for t, v, _, _ in attrs] +
                                 [(stun.MESSAGE_INTEGRITY, None)])
                self.assertTrue(ours.integrity)
                self.assertFalse(stun.decode(data, b"other").integrity)
                self.assertIsNone(stun.decode(data).integrity)

    def test_a_changed_byte_breaks_integrity(self):
        data = bytearray(stun.encode(stun.Message(stun.BINDING, stun.REQUEST, TID,
                                                  [(stun.USERNAME, b"double-user")]), KEY))
        data[21] ^= 1
        self.assertFalse(stun.decode(bytes(data), KEY).integrity)


class CodecEdges(unittest.TestCase):
    def header(self, length, t=0x0001):
        return struct.pack("!HHI", t, length, stun.COOKIE) + TID

    def test_malformed_datagrams_are_refused(self):
        addr = lambda family, n: struct.pack("!HH", stun.XOR_MAPPED_ADDRESS, n) + \
            bytes((0, family)) + bytes(n - 2)
        bad = {
            "short": self.header(0)[:19],
            "length not a multiple of 4": self.header(2) + b"\0\0",
            "length below the size": self.header(0) + bytes(4),
            "length above the size": self.header(8) + bytes(4),
            "top bits set": self.header(0, 0xC001),
            "no cookie": self.header(0)[:4] + bytes(4) + TID,
            "IPv4 family with 16 address bytes": self.header(24) + addr(1, 20),
            "unknown family": self.header(12) + addr(3, 8),
            "attribute past the end": self.header(8) + struct.pack("!HH", stun.USERNAME, 8) +
            bytes(4),
            "error class 10": self.header(8) + struct.pack("!HHHBB", stun.ERROR_CODE, 4, 0, 10, 0),
            "error number 100": self.header(8) + struct.pack("!HHHBB", stun.ERROR_CODE, 4, 0, 3,
                                                             100),
            "short MESSAGE-INTEGRITY": self.header(20) + struct.pack(
                "!HH", stun.MESSAGE_INTEGRITY, 16) + bytes(16),
        }
        for name, data in bad.items():
            with self.subTest(name), self.assertRaises(stun.StunError):
                stun.decode(data)

    def test_field_values(self):
        m = stun.decode(self.header(32) + struct.pack("!HHHBB", stun.ERROR_CODE, 4, 0, 4, 1) +
                        struct.pack("!HH", stun.XOR_MAPPED_ADDRESS, 20) + bytes((0, 2)) +
                        struct.pack("!H", 0x2112) + bytes(a ^ b for a, b in zip(
                            bytes(16), struct.pack("!I", stun.COOKIE) + TID)))
        self.assertEqual(m.get(stun.ERROR_CODE), (401, ""))
        self.assertEqual(m.get(stun.XOR_MAPPED_ADDRESS), ("::", 0))

    def test_values_are_padded_and_lengths_unpadded(self):
        data = stun.encode(stun.Message(stun.BINDING, stun.INDICATION, TID,
                                        [(stun.SOFTWARE, b"abcde")]))
        self.assertEqual(len(data), 20 + 4 + 8)
        self.assertEqual(data[20:32], struct.pack("!HH", stun.SOFTWARE, 5) + b"abcde\0\0\0")
        self.assertEqual(stun.decode(data).get(stun.SOFTWARE), b"abcde")

    def test_channel_data(self):
        payload = os.urandom(33)
        data = stun.encode_channel_data(0x4002, payload)
        self.assertTrue(stun.is_channel_data(data))
        self.assertFalse(stun.is_channel_data(stun.encode(stun.Message(
            stun.BINDING, stun.REQUEST, TID))))
        self.assertEqual(stun.decode_channel_data(data + b"\0\0\0"), (0x4002, payload))
        with self.assertRaises(stun.StunError):
            stun.decode_channel_data(data[:-1])


if __name__ == "__main__":
    unittest.main()
