#!/usr/bin/python3
# Certificates whose names, dates or extensions the openssl command does not
# make easily, signed by one throw-away key.
import datetime
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID, ExtendedKeyUsageOID

key = ec.generate_private_key(ec.SECP256R1())
now = datetime.datetime(2024, 1, 1)
far = datetime.datetime(2120, 1, 1)


def cert(name, subject, extensions=(), not_before=now, not_after=far):
    b = (x509.CertificateBuilder().subject_name(subject).issuer_name(
        x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Test CA")])).public_key(
            key.public_key()).serial_number(7).not_valid_before(not_before).not_valid_after(not_after))
    for e in extensions:
        b = b.add_extension(e, critical=False)
    c = b.sign(key, hashes.SHA256())
    with open(name, "wb") as f:
        f.write(c.public_bytes(serialization.Encoding.PEM))


A = x509.NameAttribute
cert("names.pem", x509.Name([
    x509.RelativeDistinguishedName([A(NameOID.COUNTRY_NAME, "DE")]),
    x509.RelativeDistinguishedName([A(NameOID.ORGANIZATION_NAME, "Org"),
                                    A(NameOID.ORGANIZATIONAL_UNIT_NAME, "Unit")]),
    x509.RelativeDistinguishedName([A(NameOID.USER_ID, "uid1")]),
    x509.RelativeDistinguishedName([A(NameOID.COMMON_NAME, "a,b")]),
    x509.RelativeDistinguishedName([A(NameOID.SURNAME, " lead#")]),
    x509.RelativeDistinguishedName([A(NameOID.GIVEN_NAME, "Grüße", x509.name._ASN1Type.BMPString)]),
]))
cert("email-only.pem", x509.Name([A(NameOID.EMAIL_ADDRESS, "person@example.com")]))
cert("no-subject.pem", x509.Name([]), [
    x509.SubjectAlternativeName([x509.DNSName("x.example"), x509.RFC822Name("alt@example.com")])])
cert("expired.pem", x509.Name([A(NameOID.COMMON_NAME, "expired")]),
     not_before=datetime.datetime(2000, 1, 1), not_after=datetime.datetime(2001, 1, 1))
cert("future.pem", x509.Name([A(NameOID.COMMON_NAME, "future")]),
     not_before=datetime.datetime(2110, 1, 1))

DP = x509.DistributionPoint
URI = x509.UniformResourceIdentifier
crl_cases = {
    "crl-file.pem": [DP([URI("file:///etc/ca.crl")], None, None, None)],
    "crl-relative.pem": [DP(None, x509.RelativeDistinguishedName([A(NameOID.COMMON_NAME, "crl")]),
                            None, None)],
    "crl-reasons.pem": [DP([URI("http://crl.example/a.crl")], None,
                           frozenset([x509.ReasonFlags.key_compromise]), None),
                        DP([URI("https://crl.example/b.crl")], None, None, None)],
    "crl-issuer-only.pem": [DP([URI("http://crl.example/c.crl")], None, None,
                               [x509.DirectoryName(x509.Name([A(NameOID.COMMON_NAME, "i")]))]),
                            DP([URI("file:///x")], None, None, None)],
}
for name, points in crl_cases.items():
    cert(name, x509.Name([A(NameOID.COMMON_NAME, name)]), [x509.CRLDistributionPoints(points)])
