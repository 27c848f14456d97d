#!/usr/bin/python3
# Deterministic ECDSA vectors (RFC 6979 nonces from HMAC-SHA-256) for the EC
# key tests, made with the python3-ecdsa package, an implementation of its own.
# Prints C++ table rows: curve, d, message, digest bits, r, s.
import hashlib
from ecdsa import NIST224p, NIST256p, NIST384p, NIST521p, SigningKey, rfc6979
from ecdsa.util import sigencode_strings

curves = [("kCurveP224", NIST224p), ("kCurveP256", NIST256p), ("kCurveP384", NIST384p),
          ("kCurveP521", NIST521p)]
digests = {224: hashlib.sha224, 256: hashlib.sha256, 384: hashlib.sha384, 512: hashlib.sha512}

# RFC 6979 A.2.5 itself, to show this tool agrees with the RFC.
x = int("C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721", 16)
sk = SigningKey.from_secret_exponent(x, curve=NIST256p)
r, s = sk.sign_deterministic(b"sample", hashfunc=hashlib.sha256, sigencode=sigencode_strings)
assert r.hex().upper() == "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716"
assert s.hex().upper() == "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8"

for name, curve in curves:
    n = curve.order
    size = (n.bit_length() + 7) // 8
    d = int.from_bytes(hashlib.sha512(name.encode()).digest() * 2, "big") % (n - 1) + 1
    sk = SigningKey.from_secret_exponent(d, curve=curve)
    for bits in (224, 256, 384, 512):
        for msg in (b"sample", b"test"):
            h = digests[bits](msg).digest()
            k = rfc6979.generate_k(n, d, hashlib.sha256, h)
            r, s = sk.sign_digest(h, k=k, sigencode=sigencode_strings, allow_truncate=True)
            print('    {%s, "%s", "%s", %d, "%s", "%s"},' % (
                name, d.to_bytes(size, "big").hex(), msg.decode(), bits, r.hex(), s.hex()))
