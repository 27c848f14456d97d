"""A small cloud client for the double's own tests, written from the
protocol's description: it reads the configuration package, fetches and
verifies a signed bootstrap configuration, chooses a region and looks up
services and account endpoints, over TLS 1.2 trusting only the vendor's
certificates."""
import concurrent.futures
import http.client
import os
import re
import ssl
import subprocess
import tempfile
import time
import uuid
from urllib.parse import urlsplit

import bed
import package

BED = bed.CONTENT_TYPE


class Response:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body

    def header(self, name):
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None

    def bed(self):
        return bed.decode(self.body, content_type=self.header("Content-Type"))


def _run(args, **kw):
    return subprocess.run(args, capture_output=True, check=False, **kw)


class Client:
    def __init__(self, package_path, workdir, client_identity=None):
        self.workdir = workdir
        self.business_id = str(uuid.uuid4())
        with open(package_path, "rb") as f:
            sections = package.read(f.read())
        certs = bed.decode(sections["vendorCfg.Certificates"])["certificates"]
        self.vendor_ca = os.path.join(workdir, "vendor.pem")
        with open(self.vendor_ca, "w") as f:
            f.write("".join(c["tolmar/PEM-certificate"] for c in certs))
        self.builtin = bed.decode(sections["vendorCfg.BootstrapConfig"])["any/signed-data"]
        self.ctx = ssl.create_default_context(cafile=self.vendor_ca)
        self.ctx.maximum_version = ssl.TLSVersion.TLSv1_2
        if client_identity:
            self.ctx.load_cert_chain(*client_identity)
        self.config = None

    def request(self, method, url, body=b"", content_type=BED, headers=(), close=True,
                timeout=15):
        u = urlsplit(url)
        if u.scheme == "https":
            conn = http.client.HTTPSConnection(u.hostname, u.port, context=self.ctx,
                                               timeout=timeout)
        else:
            conn = http.client.HTTPConnection(u.hostname, u.port, timeout=timeout)
        h = {"Tessaly-Business-Operation-ID": self.business_id,
             "Tessaly-API-Action-ID": str(uuid.uuid4()),
             "Accept": "%s, application/json, */*;q=0.5" % BED}
        if body:
            h["Content-Type"] = content_type
        if close:
            h["Connection"] = "close"
        h.update(headers)
        try:
            conn.request(method, u.path + ("?" + u.query if u.query else ""), body=body or None,
                         headers=h)
            r = conn.getresponse()
            return Response(r.status, r.getheaders(), r.read())
        finally:
            conn.close()

    # Bootstrap --------------------------------------------------------------

    @staticmethod
    def parameter(signed, name):
        for p in signed.get("any/parameters", []):
            if p["any/name"] == name:
                return p["any/value"]
        return None

    def verify_bootstrap(self, document, uri, require_signature):
        top = bed.decode(document)
        signed = top["any/signed-data"]
        sig = top.get("any/signed-data-signature", b"")
        if not sig:
            if require_signature:
                raise ValueError("Unable to find signature for Bootstrap")
            return signed, False
        pems = re.findall(r"-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----",
                          self.parameter(signed, "certificates") or "", re.S)
        if not pems:
            raise ValueError("Package has no issuing certificate")
        with tempfile.TemporaryDirectory(dir=self.workdir) as d:
            leaf, inter = os.path.join(d, "leaf.pem"), os.path.join(d, "inter.pem")
            with open(leaf, "w") as f:
                f.write(pems[0] + "\n")
            with open(inter, "w") as f:
                f.write("\n".join(pems[1:]) + "\n")
            host = urlsplit(uri).hostname
            check = ["-verify_ip", host] if re.fullmatch(r"[\d.]+|.*:.*", host) else \
                ["-verify_hostname", host]
            r = _run(["openssl", "verify", "-CAfile", self.vendor_ca, "-untrusted", inter,
                      "-purpose", "sslserver", *check, leaf])
            if r.returncode:
                raise ValueError("Untrusted Bootstrap certificate: " +
                                 (r.stdout + r.stderr).decode(errors="replace"))
            if self.parameter(signed, "algorithm") != "tolmar/rsapss-sha256":
                raise ValueError("Signed with unsupported algorithm")
            start, end = bed.find_encoded_value(document, "any/signed-data")
            data, sigf, pub = (os.path.join(d, n) for n in ("data", "sig", "pub.pem"))
            with open(data, "wb") as f:
                f.write(document[start:end])
            with open(sigf, "wb") as f:
                f.write(sig)
            with open(pub, "wb") as f:
                f.write(_run(["openssl", "x509", "-in", leaf, "-pubkey", "-noout"]).stdout)
            r = _run(["openssl", "dgst", "-sha256", "-sigopt", "rsa_padding_mode:pss",
                      "-sigopt", "rsa_pss_saltlen:-2", "-verify", pub, "-signature", sigf, data])
            if r.returncode:
                raise ValueError("Invalid signature")
        return signed, True

    def bootstrap(self, number=0, base=None):
        base = base or self.builtin["btp/bootstrap-uris"][0]
        uri = "%s/%d" % (base, number)
        r = self.request("GET", uri)
        if r.status != 200:
            raise ValueError("bootstrap answered %d" % r.status)
        self.config, _ = self.verify_bootstrap(r.body, uri, not uri.startswith("https://"))
        return self.config

    # Region -----------------------------------------------------------------

    def region_urls(self):
        urls = []
        for b in self.builtin["btp/bootstrap-uris"]:
            u = urlsplit(b)
            seg = u.path.lstrip("/").split("/")
            if len(seg) >= 2 and seg[0] == "bootstrap":
                urls.append("https://%s/bootstrap/%s/region" % (u.netloc, seg[1]))
        return urls

    def choose_region(self):
        """(fastest region, {region: milliseconds})."""
        def ping(url):
            t = time.monotonic()
            name = self.request("GET", url).bed()["any/name"]
            return name, (time.monotonic() - t) * 1000

        urls = self.region_urls()
        with concurrent.futures.ThreadPoolExecutor(len(urls)) as pool:
            times = dict(pool.map(ping, urls))
        return min(times, key=times.get), times

    # Discovery --------------------------------------------------------------

    def discover(self, service, discovery=None, exclude=()):
        discovery = discovery or (self.config or self.builtin)["btp/initial-discovery-uri"]
        url = "%s/1.6/service/%s" % (discovery, service)
        if exclude:
            return self.request("PUT", url, bed.encode({"dsy/exclude-service-uris": list(exclude)}))
        return self.request("GET", url)

    # Account services -------------------------------------------------------

    def account_uri(self, key):
        value = self.parameter(self.config or self.builtin, key)
        return value.split(";")[0] if value else None

    def renew_session(self, token):
        return self.request("POST", self.account_uri("enterprise/auth-uris") +
                            "/authentication/1.1/sessions/me", b"{}", "application/json",
                            {"Authorization": "Bearer " + token})
