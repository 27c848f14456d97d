#!/usr/bin/env python3
"""An independent writer and reader of "passwords.json" under a master
password, written from the file's description with python3-cryptography,
so that the store's tests can check it both ways.

  password_file.py write MASTER ROUNDS SALT_HEX VARIANT NAME=PASSWORD...
      prints a file of type "File" whose entries are sealed to the key of
      MASTER (seed variant 0 or 1)
  password_file.py read MASTER < passwords.json
      prints NAME=PASSWORD for every entry, opened with the key of MASTER
"""

import hashlib
import json
import os
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

SEAL_SALT = b"LockerVaultMixLabel"


def scalar_from_seed(seed, variant):
    """The private scalar of a 32-byte seed read as a big-endian number."""
    d = int.from_bytes(seed, "big")
    if variant == 1:
        d = (d >> 1) | (1 << 254)
    elif d.bit_length() > 255:
        d >>= d.bit_length() - 255
    else:
        d |= 1 << 254
    d &= ~7
    return X25519PrivateKey.from_private_bytes(d.to_bytes(32, "little"))


def encode_public(key):
    # One length byte, then the u-coordinate least significant byte first.
    raw = key.public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    return bytes([len(raw)]) + raw


def decode_public(data):
    if len(data) != 33 or data[0] != 32:
        raise ValueError("bad public key")
    return X25519PublicKey.from_public_bytes(data[1:])


def entry_key(shared, name):
    okm = HKDF(hashes.SHA256(), 28, SEAL_SALT, name.encode()).derive(shared)
    return okm[:16], okm[16:]


def seal(master_public, name, password):
    ephemeral = X25519PrivateKey.generate()
    key, nonce = entry_key(ephemeral.exchange(master_public), name)
    out = AESGCM(key).encrypt(nonce, password.encode(), None)  # ciphertext, then tag
    sealed = out[-16:] + out[:-16]  # the file keeps the tag first
    return encode_public(ephemeral.public_key()).hex() + ":" + sealed.hex()


def open_entry(master_private, name, text):
    pub, sealed = text.split(":", 1)
    peer = decode_public(bytes.fromhex(pub))
    sealed = bytes.fromhex(sealed)
    key, nonce = entry_key(master_private.exchange(peer), name)
    return AESGCM(key).decrypt(nonce, sealed[16:] + sealed[:16], None).decode()


def seed_of(master, rounds, salt):
    return hashlib.pbkdf2_hmac("sha512", master.encode(), salt, rounds, 32)


def write(master, rounds, salt_hex, variant, pairs):
    salt = bytes.fromhex(salt_hex)
    private = scalar_from_seed(seed_of(master, rounds, salt), variant)
    public = private.public_key()
    entries = {}
    for pair in pairs:
        name, password = pair.split("=", 1)
        entries[name] = seal(public, name, password)
    master_public = "1$%d$%s$%s" % (rounds, salt_hex, encode_public(public).hex())
    json.dump({"masterPublic": master_public, "entries": entries, "storeType": "File"}, sys.stdout)


def read(master):
    data = json.load(sys.stdin)
    version, rounds, salt_hex, public_hex = data["masterPublic"].split("$", 3)
    assert version == "1"
    seed = seed_of(master, int(rounds), bytes.fromhex(salt_hex))
    stored = bytes.fromhex(public_hex)
    for variant in (0, 1):
        private = scalar_from_seed(seed, variant)
        if encode_public(private.public_key()) == stored:
            break
    else:
        sys.exit("Password mismatch")
    for name, text in data["entries"].items():
        print("%s=%s" % (name, open_entry(private, name, text)))


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], int(sys.argv[3]), sys.argv[4], int(sys.argv[5]), sys.argv[6:])
    else:
        read(sys.argv[2])
