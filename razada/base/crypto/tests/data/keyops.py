#!/usr/bin/python3
# Second implementation for the key tests, over python3-cryptography.
# Arguments and results are hexadecimal. RSA private keys travel in the
# system's private wire form (u32 bits; N, E, D in the byte length; P, Q,
# DP, DQ, QP in the half length).
import sys
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa, x25519, x448
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature, encode_dss_signature
from cryptography.exceptions import InvalidSignature

HASHES = {160: hashes.SHA1, 224: hashes.SHA224, 256: hashes.SHA256, 384: hashes.SHA384,
          512: hashes.SHA512}
CURVES = {"2": ec.SECP224R1, "3": ec.SECP256R1, "4": ec.SECP384R1, "5": ec.SECP521R1}


def rsa_wire(key):
    n = key.private_numbers()
    bits = n.public_numbers.n.bit_length()
    full, half = (bits + 7) // 8, ((bits + 1) // 2 + 7) // 8
    out = bits.to_bytes(4, "big")
    for v, w in ((n.public_numbers.n, full), (n.public_numbers.e, full), (n.d, full), (n.p, half),
                 (n.q, half), (n.dmp1, half), (n.dmq1, half), (n.iqmp, half)):
        out += v.to_bytes(w, "big")
    return out


def rsa_from_wire(data):
    bits = int.from_bytes(data[:4], "big")
    full, half = (bits + 7) // 8, ((bits + 1) // 2 + 7) // 8
    vals, pos = [], 4
    for w in (full, full, full, half, half, half, half, half):
        vals.append(int.from_bytes(data[pos:pos + w], "big"))
        pos += w
    n, e, d, p, q, dp, dq, qp = vals
    return rsa.RSAPrivateNumbers(p, q, d, dp, dq, qp, rsa.RSAPublicNumbers(e, n)).private_key()


def rsa_padding(scheme, bits, salt=None):
    h = HASHES[bits]()
    if scheme == "pss":
        return padding.PSS(mgf=padding.MGF1(h), salt_length=salt if salt is not None else h.digest_size)
    if scheme == "oaep":
        return padding.OAEP(mgf=padding.MGF1(h), algorithm=h, label=None)
    return padding.PKCS1v15()


def main(cmd, *a):
    if cmd == "rsa-gen":
        return rsa_wire(rsa.generate_private_key(65537, int(a[0]))).hex()
    if cmd == "rsa-sign":
        key, scheme, bits, msg = rsa_from_wire(bytes.fromhex(a[0])), a[1], int(a[2]), bytes.fromhex(a[3])
        salt = int(a[4]) if len(a) > 4 else None
        return key.sign(msg, rsa_padding(scheme, bits, salt), HASHES[bits]()).hex()
    if cmd == "rsa-verify":
        key, scheme, bits = rsa_from_wire(bytes.fromhex(a[0])), a[1], int(a[2])
        pad = padding.PSS(mgf=padding.MGF1(HASHES[bits]()), salt_length=padding.PSS.AUTO) \
            if scheme == "pss" else padding.PKCS1v15()
        try:
            key.public_key().verify(bytes.fromhex(a[4]), bytes.fromhex(a[3]), pad, HASHES[bits]())
            return "ok"
        except InvalidSignature:
            return "bad"
    if cmd == "rsa-encrypt":
        key, scheme, bits = rsa_from_wire(bytes.fromhex(a[0])), a[1], int(a[2])
        return key.public_key().encrypt(bytes.fromhex(a[3]), rsa_padding(scheme, bits)).hex()
    if cmd == "rsa-decrypt":
        key, scheme, bits = rsa_from_wire(bytes.fromhex(a[0])), a[1], int(a[2])
        return key.decrypt(bytes.fromhex(a[3]), rsa_padding(scheme, bits)).hex()
    if cmd == "ec-gen":
        key = ec.generate_private_key(CURVES[a[0]]())
        size = (key.curve.key_size + 7) // 8
        return key.private_numbers().private_value.to_bytes(size, "big").hex()
    if cmd == "ec-sign":
        key = ec.derive_private_key(int(a[1], 16), CURVES[a[0]]())
        r, s = decode_dss_signature(key.sign(bytes.fromhex(a[3]), ec.ECDSA(HASHES[int(a[2])]())))
        return "%x %x" % (r, s)
    if cmd == "ec-verify":
        pub = ec.EllipticCurvePublicKey.from_encoded_point(CURVES[a[0]](), bytes.fromhex(a[1]))
        sig = encode_dss_signature(int(a[4], 16), int(a[5], 16))
        try:
            pub.verify(sig, bytes.fromhex(a[3]), ec.ECDSA(HASHES[int(a[2])]()))
            return "ok"
        except InvalidSignature:
            return "bad"
    if cmd in ("x25519", "x448"):
        mod = x25519.X25519PrivateKey if cmd == "x25519" else x448.X448PrivateKey
        pubmod = x25519.X25519PublicKey if cmd == "x25519" else x448.X448PublicKey
        key = mod.from_private_bytes(bytes.fromhex(a[0]))
        from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat
        mine = key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
        return mine.hex() + " " + key.exchange(pubmod.from_public_bytes(bytes.fromhex(a[1]))).hex()
    raise SystemExit("unknown command " + cmd)


print(main(*sys.argv[1:]))
