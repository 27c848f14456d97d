"""Recomputes the tags of ICE check packets captured from a run:

  python3 ice_tags.py FILE

Each line of FILE is the hex of the key material the packet's sender used
(empty for the first requests of a channel) and the hex of the packet. The
tag is the first 16 bytes of HMAC-SHA-256 under 64 bytes of HKDF-SHA-256
(salt "qtmice", no info) of the key material. Prints the count checked;
exits 1 at the first packet whose tag differs."""
import hashlib
import hmac
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.kdf.hkdf import HKDF


def tag(key, body):
    derived = HKDF(algorithm=hashes.SHA256(), length=64, salt=b"qtmice", info=b"").derive(key)
    return hmac.new(derived, body, hashlib.sha256).digest()[:16]


def main(path):
    count = 0
    with open(path) as f:
        for line in f:
            key_hex, _, packet_hex = line.rstrip("\n").partition(" ")
            packet = bytes.fromhex(packet_hex)
            if packet[0] != 0x32 or len(packet) != {0: 35, 1: 35, 2: 52}[packet[1]]:
                print("not a check packet:", packet_hex)
                return 1
            if not hmac.compare_digest(tag(bytes.fromhex(key_hex), packet[:-16]), packet[-16:]):
                print("tag differs:", line.strip())
                return 1
            count += 1
    print("checked", count)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
