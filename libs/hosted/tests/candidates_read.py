#!/usr/bin/env python3
"""Reads candidate lists with the cloud double's BED codec: each input line is
a document in hex holding "rns/peer-addresses"; each output line is one
candidate as the double sees it, or "error <text>" for a document."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "clouddouble"))
import bed  # noqa: E402


def peer(m):
    parts = []
    for k, v in m.items():
        if isinstance(v, bytes):
            parts.append("%s=%s" % (k, v.hex()))
        elif isinstance(v, dict):
            parts.append("%s={%s}" % (k, peer(v)))
        else:
            parts.append("%s=%s" % (k, v))
    return " ".join(parts)


for line in sys.stdin:
    try:
        doc = bed.decode(bytes.fromhex(line.strip()))
        for c in doc["rns/peer-addresses"]:
            print(peer(c))
    except Exception as e:  # noqa: BLE001
        print("error %s" % e)
