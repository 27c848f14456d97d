#!/usr/bin/python3
"""A small PKI for the TLS tests, written into the folder given.

Every NAME gets NAME.key and NAME.crt (PEM); leaves signed by the
intermediate also get NAME-chain.pem (leaf, then intermediate)."""
import datetime
import ipaddress
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

out = sys.argv[1]
now = datetime.datetime.utcnow().replace(microsecond=0)
DAY = datetime.timedelta(days=1)
serial = [1000]


def rsa_key(bits=2048):
    return rsa.generate_private_key(public_exponent=65537, key_size=bits)


def ec_key():
    return ec.generate_private_key(ec.SECP256R1())


def save(name, key, cert, chain=()):
    with open(os.path.join(out, name + ".key"), "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM,
                                  serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    pem = cert.public_bytes(serialization.Encoding.PEM)
    with open(os.path.join(out, name + ".crt"), "wb") as f:
        f.write(pem)
    if chain:
        with open(os.path.join(out, name + "-chain.pem"), "wb") as f:
            f.write(pem)
            for c in chain:
                f.write(c.public_bytes(serialization.Encoding.PEM))


def make(cn, key, issuer_cert, issuer_key, ca=False, eku=(ExtendedKeyUsageOID.SERVER_AUTH,),
         dns=(), ips=(), start=None, end=None, digest=None, ku=True):
    serial[0] += 1
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn),
                      x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Qtm Test")])
    b = (x509.CertificateBuilder()
         .subject_name(name)
         .issuer_name(issuer_cert.subject if issuer_cert else name)
         .public_key(key.public_key())
         .serial_number(serial[0])
         .not_valid_before(start or (now - 1000 * DAY if ca else now - DAY))
         .not_valid_after(end or now + 3650 * DAY)
         .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
    if ca:
        b = b.add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False,
                                          False), critical=True)
    elif ku:
        b = b.add_extension(x509.KeyUsage(True, False, True, False, False, False, False, False,
                                          False), critical=True)
    if eku is not None:
        b = b.add_extension(x509.ExtendedKeyUsage(list(eku)), critical=False)
    sans = [x509.DNSName(d) for d in dns] + [x509.IPAddress(ipaddress.ip_address(i)) for i in ips]
    if sans:
        b = b.add_extension(x509.SubjectAlternativeName(sans), critical=False)
    return b.sign(issuer_key or key, digest or hashes.SHA256())


root_key = rsa_key()
root = make("Qtm Test Root", root_key, None, None, ca=True, eku=None)
save("root", root_key, root)

other_key = rsa_key()
other = make("Qtm Other Root", other_key, None, None, ca=True, eku=None)
save("other-root", other_key, other)

int_key = ec_key()
inter = make("Qtm Test Intermediate", int_key, root, root_key, ca=True,
             eku=(ExtendedKeyUsageOID.SERVER_AUTH,))
save("intermediate", int_key, inter)

cint_key = ec_key()
cinter = make("Qtm Client Intermediate", cint_key, root, root_key, ca=True,
              eku=(ExtendedKeyUsageOID.CLIENT_AUTH,))
save("client-intermediate", cint_key, cinter)

LOCAL = dict(dns=("localhost",), ips=("127.0.0.1",))


def leaf(name, key=None, issuer=(inter, int_key), **kw):
    key = key or rsa_key()
    args = dict(LOCAL)
    args.update(kw)
    cert = make(name, key, issuer[0], issuer[1], **args)
    save(name, key, cert, chain=(issuer[0],))


leaf("good")
leaf("good-ec", key=ec_key())
leaf("wronghost", dns=("other.example",), ips=())
leaf("expired", start=now - 400 * DAY, end=now - 30 * DAY)
leaf("sha1", digest=hashes.SHA1())
leaf("rsa1024", key=rsa_key(1024))
leaf("clientauth", eku=(ExtendedKeyUsageOID.CLIENT_AUTH,))
leaf("noeku", eku=None)
leaf("dns-ip", dns=("127.0.0.1",), ips=())
leaf("badint", issuer=(cinter, cint_key))
leaf("unknown", issuer=(other, other_key))
leaf("client", key=ec_key(), issuer=(root, root_key), eku=(ExtendedKeyUsageOID.CLIENT_AUTH,),
     dns=(), ips=())

self_key = ec_key()
save("selfsigned", self_key, make("localhost", self_key, None, None, **LOCAL))

# Nine certificates, each signed by the next; the last is a root.
keys = [ec_key() for _ in range(9)]
certs = [None] * 9
certs[8] = make("Long 8", keys[8], None, None, ca=True, eku=None)
for i in range(7, -1, -1):
    certs[i] = make("Long %d" % i, keys[i], certs[i + 1], keys[i + 1], ca=i > 0,
                    eku=None if i > 0 else (ExtendedKeyUsageOID.SERVER_AUTH,))
for i in range(9):
    save("long%d" % i, keys[i], certs[i])

with open(os.path.join(out, "bundle.pem"), "wb") as f:
    f.write(other.public_bytes(serialization.Encoding.PEM))
    f.write(root.public_bytes(serialization.Encoding.PEM))
