#!/bin/sh
# Test RSA keys in the private wire form, as hexadecimal text.
set -e
cd "$(dirname "$0")"
for bits in 1024 2048; do
  /usr/bin/python3 keyops.py rsa-gen $bits > rsa$bits.hex
done
