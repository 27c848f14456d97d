"""The double's test PKI: a root, an intermediate and the leaves the tests need.

Everything is made fresh at start in the double's folder; nothing here is
trusted by anything but the tests that load these files."""
import datetime
import ipaddress
import os

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

_DAY = datetime.timedelta(days=1)


# A folder of keys kept between runs (set by --key-cache): making four RSA
# keys at every start took most of the start-up on a loaded machine. The
# certificates are still made afresh each time.
KEY_CACHE = None
_cache_next = 0


def _usable_cache():
    if not KEY_CACHE:
        return False
    os.makedirs(KEY_CACHE, mode=0o700, exist_ok=True)
    st = os.stat(KEY_CACHE)
    # Only a folder of our own that nobody else can write holds our keys.
    return st.st_uid == os.getuid() and not st.st_mode & 0o022


def _key():
    global _cache_next
    if not _usable_cache():
        return rsa.generate_private_key(public_exponent=65537, key_size=2048)
    path = os.path.join(KEY_CACHE, "key-%d.pem" % _cache_next)
    _cache_next += 1
    try:
        with open(path, "rb") as f:
            return serialization.load_pem_private_key(f.read(), password=None)
    except (OSError, ValueError):
        pass
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    tmp = "%s.%d.tmp" % (path, os.getpid())
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(key_pem(key))
    os.replace(tmp, path)
    return key


def _name(cn):
    return x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Cloud double"),
                      x509.NameAttribute(NameOID.COMMON_NAME, cn)])


def _cert(subject, key, issuer, issuer_key, ca, not_before, not_after, sans=(), usage=None,
          path_len=None):
    b = (x509.CertificateBuilder().subject_name(_name(subject)).issuer_name(
        issuer.subject if issuer else _name(subject)).public_key(key.public_key()).serial_number(
            x509.random_serial_number()).not_valid_before(not_before).not_valid_after(not_after))
    b = b.add_extension(x509.BasicConstraints(ca=ca, path_length=path_len if ca else None),
                        critical=True)
    b = b.add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False)
    if issuer_key is not key:
        b = b.add_extension(
            x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()),
            critical=False)
    if ca:
        b = b.add_extension(
            x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                          data_encipherment=False, key_agreement=False, key_cert_sign=True,
                          crl_sign=True, encipher_only=False, decipher_only=False), critical=True)
    else:
        b = b.add_extension(
            x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=True,
                          data_encipherment=False, key_agreement=False, key_cert_sign=False,
                          crl_sign=False, encipher_only=False, decipher_only=False), critical=True)
        b = b.add_extension(x509.ExtendedKeyUsage([usage]), critical=False)
    if sans:
        names = []
        for h in sans:
            try:
                names.append(x509.IPAddress(ipaddress.ip_address(h)))
            except ValueError:
                names.append(x509.DNSName(h))
        b = b.add_extension(x509.SubjectAlternativeName(names), critical=False)
    return b.sign(issuer_key, hashes.SHA256())


def pem(cert):
    return cert.public_bytes(serialization.Encoding.PEM)


def key_pem(key):
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption())


class Identity:
    """A certificate with its key and the chain a server sends (leaf first)."""

    def __init__(self, cert, key, chain):
        self.cert, self.key, self.chain = cert, key, chain

    def chain_pem(self):
        return b"".join(pem(c) for c in self.chain)

    def sign_pss(self, data):
        return self.key.sign(
            data, padding.PSS(mgf=padding.MGF1(hashes.SHA256()), salt_length=32),
            hashes.SHA256())


class Pki:
    """Root and intermediate, the hosts' leaf and a client identity; the
    untrusted, expired and other-host leaves are made on first request."""

    OTHER_HOST = "other-host.invalid"

    def __init__(self, folder, hosts):
        self.folder = folder
        self.hosts = list(hosts)
        os.makedirs(folder, exist_ok=True)
        now = datetime.datetime.now(datetime.timezone.utc)
        self.now = now
        self.root_key = _key()
        self.root = _cert("Cloud double test root", self.root_key, None, self.root_key, True,
                          now - _DAY, now + 30 * _DAY)
        self.inter_key = _key()
        self.inter = _cert("Cloud double test intermediate", self.inter_key, self.root,
                           self.root_key, True, now - _DAY, now + 30 * _DAY, path_len=0)
        self.leaf = self._leaf(self.hosts, now - _DAY, now + 30 * _DAY)
        ck = _key()
        self.client = Identity(
            _cert("Cloud double test client", ck, self.inter, self.inter_key, False, now - _DAY,
                  now + 30 * _DAY, usage=ExtendedKeyUsageOID.CLIENT_AUTH), ck, [])
        self.client.chain = [self.client.cert, self.inter]
        self._extras = {}
        self.files = {}
        self._write("root", pem(self.root))
        self._write("intermediate", pem(self.inter))
        self._identity_files("leaf", self.leaf)
        self._identity_files("client", self.client)

    def _leaf(self, hosts, not_before, not_after, issuer=None, issuer_key=None):
        k = _key()
        issuer = issuer or self.inter
        issuer_key = issuer_key or self.inter_key
        c = _cert(hosts[0], k, issuer, issuer_key, False, not_before, not_after, sans=hosts,
                  usage=ExtendedKeyUsageOID.SERVER_AUTH)
        return Identity(c, k, [c, issuer])

    def _write(self, name, data):
        path = os.path.join(self.folder, name + ".pem")
        with open(path, "wb") as f:
            f.write(data)
        self.files[name] = path
        return path

    def _identity_files(self, name, ident):
        self._write(name, pem(ident.cert))
        self._write(name + "-chain", ident.chain_pem())
        self._write(name + "-key", key_pem(ident.key))

    def identity(self, variant):
        """"leaf", "untrusted" (a leaf for the hosts under a root nobody trusts),
        "expired" (a leaf for the hosts whose time is over) or "other-host"."""
        if variant == "leaf":
            return self.leaf
        if variant not in self._extras:
            now = self.now
            if variant == "untrusted":
                rk = _key()
                root = _cert("Cloud double untrusted root", rk, None, rk, True, now - _DAY,
                             now + 30 * _DAY)
                self._write("untrusted-root", pem(root))
                ident = self._leaf(self.hosts, now - _DAY, now + 30 * _DAY, root, rk)
            elif variant == "expired":
                ident = self._leaf(self.hosts, now - 30 * _DAY, now - _DAY)
            elif variant == "other-host":
                ident = self._leaf([self.OTHER_HOST], now - _DAY, now + 30 * _DAY)
            else:
                raise ValueError("no PKI variant %r" % variant)
            self._identity_files(variant, ident)
            self._extras[variant] = ident
        return self._extras[variant]
