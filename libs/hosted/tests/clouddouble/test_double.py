import base64
import json
import os
import socket
import subprocess
import tempfile
import time
import unittest

import bed
import directory
import package
from client import Client
from harness import Running


def s_client(port, *args, host="127.0.0.1",
             send=b"GET /nothing HTTP/1.1\r\nHost: d\r\nConnection: close\r\n\r\n"):
    return subprocess.run(["openssl", "s_client", "-connect", "%s:%d" % (host, port),
                           "-verify_return_error", "-quiet", *args],
                          input=send, capture_output=True, timeout=30, check=False)


class PlainHttp:
    """A bare socket to the plain listener, to see bytes as they come."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)

    def send(self, path, method="GET", extra=""):
        self.sock.sendall(("%s %s HTTP/1.1\r\nHost: d\r\n%sContent-Length: 0\r\n\r\n" %
                           (method, path, extra)).encode())

    def read_exactly(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise AssertionError("connection closed after %d of %d bytes" % (len(data), n))
            data += chunk
        return data

    def nothing_within(self, seconds):
        self.sock.settimeout(seconds)
        try:
            return self.sock.recv(1) == b"" and False
        except socket.timeout:
            return True
        finally:
            self.sock.settimeout(10)

    def read_response(self):
        """Status, headers and body of one response (Content-Length bodies)."""
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise AssertionError("connection closed inside the head: %r" % data)
            data += chunk
        head, body = data.split(b"\r\n\r\n", 1)
        lines = head.decode().split("\r\n")
        headers = dict(line.split(": ", 1) for line in lines[1:])
        body += self.read_exactly(int(headers.get("Content-Length", 0)) - len(body))
        return int(lines[0].split()[1]), headers, body

    def close(self):
        self.sock.close()


class DoubleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.d = Running()
        cls.info = cls.d.info
        cls.work = tempfile.TemporaryDirectory(prefix="clouddouble-client-")

    @classmethod
    def tearDownClass(cls):
        cls.d.stop()
        cls.work.cleanup()

    def tearDown(self):
        self.d.control(op="clearRules")
        self.d.control(op="bootstrap", signature="valid", signer="leaf",
                       algorithm="tolmar/rsapss-sha256")
        self.d.control(op="clientCert", mode="none")

    def client(self, **kw):
        return Client(self.info["package"], self.work.name, **kw)

    def test_a_client_walks_bootstrap_region_discovery_and_account(self):
        c = self.client()
        self.assertEqual(c.builtin["btp/bootstrap-uris"], self.info["bootstrapUris"])
        config = c.bootstrap(1)
        self.assertEqual(config["btp/initial-discovery-uri"], self.info["discoveryUri"])
        self.assertEqual(config["btp/config-count"], 2)

        self.d.control(op="region", name="r1", delayMs=2000)
        self.d.control(op="region", name="r2", delayMs=0)
        region, times = c.choose_region()
        self.assertEqual(region, "region-two")
        self.assertGreaterEqual(times["region-one"], 2000)

        found = c.discover("discovery").bed()["dsy/service-uri"]
        self.assertEqual(found, self.info["httpsBase"] + "/discovery")
        stun = c.discover("stun", found).bed()
        params = stun["dsy/status"]["stn/stun-params"]
        self.assertEqual(params["any/ip-address"], bytes([127, 0, 0, 1]))
        self.assertEqual(c.discover("no-such-service", found).status, 204)

        r = c.renew_session("old-token")
        self.assertEqual(r.status, 200)
        token = r.header("Tessaly-Set-Token")
        claims = json.loads(base64.urlsafe_b64decode(token.split(".")[1] + "=="))
        self.assertGreater(claims["renewalExpiryTime"], claims["exp"])

        seen = self.d.requests("/auth/authentication/1.1/sessions/me")[-1]
        headers = dict(seen["headers"])
        self.assertEqual(headers["Authorization"], "Bearer old-token")
        self.assertEqual(seen["tls"]["version"], "TLSv1.2")
        self.assertTrue(seen["tls"]["cipher"].startswith("ECDHE-"))
        self.assertEqual(seen["body"], {})
        ids = {dict(e["headers"])["Tessaly-API-Action-ID"] for e in self.d.requests()
               if e["listener"] == "https" and "Tessaly-API-Action-ID" in dict(e["headers"])}
        self.assertGreater(len(ids), 5)

    def test_a_reencoded_signature_holds_only_for_the_fresh_encoding(self):
        self.d.control(op="bootstrap", name="r2", signature="reencoded")
        try:
            c = self.client()
            doc = c.request("GET", self.info["bootstrapUris"][1] + "/0").body
        finally:
            self.d.control(op="bootstrap", name="r2", signature="valid")
        top = bed.decode(doc)
        start, end = bed.find_encoded_value(doc, "any/signed-data")
        fresh = bed.encode(top["any/signed-data"])
        self.assertNotEqual(doc[start:end], fresh)
        with open(os.path.join(self.work.name, "pub.pem"), "wb") as f:
            f.write(subprocess.run(["openssl", "x509", "-in", self.info["pki"]["leaf"], "-pubkey",
                                    "-noout"], capture_output=True, check=True).stdout)
        with open(os.path.join(self.work.name, "sig"), "wb") as f:
            f.write(top["any/signed-data-signature"])
        for data, verifies in ((fresh, True), (doc[start:end], False)):
            with open(os.path.join(self.work.name, "data"), "wb") as f:
                f.write(data)
            r = subprocess.run(["openssl", "dgst", "-sha256", "-sigopt", "rsa_padding_mode:pss",
                                "-sigopt", "rsa_pss_saltlen:-2", "-verify",
                                os.path.join(self.work.name, "pub.pem"), "-signature",
                                os.path.join(self.work.name, "sig"),
                                os.path.join(self.work.name, "data")],
                               capture_output=True, check=False)
            self.assertEqual(r.returncode == 0, verifies, r.stdout + r.stderr)

    def test_signatures_verify_with_openssl_pss_only_when_sound(self):
        c = self.client()
        https = self.info["bootstrapUris"][0] + "/0"
        plain = self.info["plainBootstrapUris"][0] + "/0"
        self.assertTrue(c.verify_bootstrap(c.request("GET", https).body, https, True)[1])
        self.assertTrue(c.verify_bootstrap(c.request("GET", plain).body, plain, True)[1])
        cases = [({"signature": "bad"}, "Invalid signature"),
                 ({"signature": "reencoded"}, "Invalid signature"),
                 ({"signer": "untrusted"}, "Untrusted"),
                 ({"signer": "other-host"}, "Untrusted"),
                 ({"algorithm": "tolmar/rsa-sha1"}, "unsupported algorithm"),
                 ({"signature": "none"}, "Unable to find signature"),
                 ({"signature": "empty"}, "Unable to find signature")]
        for settings, error in cases:
            with self.subTest(settings=settings):
                self.d.control(op="bootstrap", name="r1", **settings)
                try:
                    doc = c.request("GET", plain).body
                    with self.assertRaisesRegex(ValueError, error):
                        c.verify_bootstrap(doc, plain, True)
                finally:
                    self.d.control(op="bootstrap", name="r1", signature="valid", signer="leaf",
                                   algorithm="tolmar/rsapss-sha256")
        # Repeated parameters stand in the order given.
        self.d.control(op="bootstrap", name="r1",
                       extraParameters=[["certificates", "none"], ["x/y", "1"]])
        try:
            signed, _ = c.verify_bootstrap(c.request("GET", plain).body, plain, True)
            names = [p["any/name"] for p in signed["any/parameters"]]
            self.assertEqual(names.count("certificates"), 2)
            self.assertEqual(names[-2:], ["certificates", "x/y"])
        finally:
            self.d.control(op="bootstrap", name="r1", extraParameters=[])
        # Over TLS an unsigned document is acceptable to a client.
        self.d.control(op="bootstrap", name="r2", signature="none")
        try:
            uri = self.info["bootstrapUris"][1] + "/1"
            signed, was_signed = c.verify_bootstrap(c.request("GET", uri).body, uri, False)
            self.assertFalse(was_signed)
            self.assertEqual(signed["btp/config-count"], 2)
        finally:
            self.d.control(op="bootstrap", name="r2", signature="valid")
        self.assertEqual(c.request("GET", self.info["bootstrapUris"][0] + "/2").status, 404)

    def test_package_holds_the_test_root_and_a_bootstrap_pointing_here(self):
        with open(self.info["package"], "rb") as f:
            sections = package.read(f.read())
        self.assertEqual(sorted(sections), ["vendorCfg.BootstrapConfig", "vendorCfg.Certificates"])
        certs = bed.decode(sections["vendorCfg.Certificates"])["certificates"]
        with open(self.info["pki"]["root"]) as f:
            self.assertEqual([x["tolmar/PEM-certificate"] for x in certs], [f.read()])
        doc = bed.decode(sections["vendorCfg.BootstrapConfig"])
        self.assertEqual(doc["any/signed-data-signature"], b"")
        with open(self.info["clientPackage"], "rb") as f:
            self.assertIn("client.key", package.read(f.read()))
        path = self.d.control(op="writePackage", path=os.path.join(self.work.name, "x.pkg"),
                              bootstrap={"maxBackoffSecs": 7})["path"]
        with open(path, "rb") as f:
            doc = bed.decode(package.read(f.read())["vendorCfg.BootstrapConfig"])
        self.assertEqual(doc["any/signed-data"]["btp/max-backoff-secs"], 7)

    def test_tls_is_1_2_only_and_can_ask_for_a_client_certificate(self):
        port, pki = self.info["httpsPort"], self.info["pki"]
        ok = s_client(port, "-tls1_2", "-CAfile", pki["root"])
        self.assertEqual(ok.returncode, 0, ok.stderr)
        self.assertIn(b"HTTP/1.1 404", ok.stdout)
        self.assertNotEqual(s_client(port, "-tls1_3", "-CAfile", pki["root"]).returncode, 0)

        self.d.control(op="clientCert", mode="required")
        refused = s_client(port, "-tls1_2", "-CAfile", pki["root"])
        self.assertNotIn(b"HTTP/1.1", refused.stdout)
        self.assertNotEqual(refused.returncode, 0)
        accepted = s_client(port, "-tls1_2", "-CAfile", pki["root"], "-cert", pki["client"],
                            "-cert_chain", pki["client-chain"], "-key", pki["client-key"])
        self.assertIn(b"HTTP/1.1 404", accepted.stdout, accepted.stderr)
        self.assertIn("commonName=Cloud double test client", self.d.requests("/nothing")[-1]["tls"]
                      ["clientCert"])

    def test_server_certificate_variants(self):
        port = self.info["httpsPort"]
        try:
            for variant, error in (("expired", b"certificate has expired"),
                                   ("untrusted", b"self-signed certificate in certificate chain"),
                                   ("other-host", b"IP address mismatch")):
                with self.subTest(variant=variant):
                    self.d.control(op="serverCert", variant=variant)
                    r = s_client(port, "-CAfile", self.info["pki"]["root"], "-verify_ip",
                                 "127.0.0.1")
                    self.assertNotEqual(r.returncode, 0)
                    self.assertIn(error, r.stderr)
        finally:
            self.d.control(op="serverCert", variant="leaf")
        files = self.d.control(op="pki", variant="expired")["pki"]
        self.assertTrue(os.path.exists(files["expired-chain"]))

    def test_discovery_honours_exclusions(self):
        a = self.info["httpsBase"] + "/broker-a"
        b = "https://localhost:%d/broker-b" % self.info["httpsPort"]
        self.d.control(op="service", name="connection-broker", uris=[a, b], data={"x/n": 1})
        c = self.client()
        try:
            first = c.discover("connection-broker").bed()
            self.assertEqual(first, {"dsy/service-uri": a, "x/n": 1})
            host_a = "https://127.0.0.1:%d/connection-broker" % self.info["httpsPort"]
            self.assertEqual(c.discover("connection-broker", exclude=[host_a]).bed()
                             ["dsy/service-uri"], b)
            host_b = "https://localhost:%d/connection-broker" % self.info["httpsPort"]
            self.assertEqual(c.discover("connection-broker", exclude=[host_a, host_b]).status,
                             204)
            put = self.d.requests("/discovery/1.6/service/connection-broker")[-1]
            self.assertEqual(put["method"], "PUT")
            self.assertEqual(put["body"], {"dsy/exclude-service-uris": [host_a, host_b]})
        finally:
            self.d.control(op="service", name="connection-broker", uri=None)
        self.assertEqual(c.discover("connection-broker").status, 204)

    def test_directory_pages_tags_and_session_codes(self):
        c = self.client()
        base = self.info["accountUris"]["directory"] + "/directory/1.0"
        auth = [("Authorization", "Bearer t")]
        entries = base + "/teams/%s/entries" % directory.TEAM_ID
        r = c.request("GET", entries, headers=auth)
        self.assertEqual(r.status, 200)
        self.assertEqual(len(json.loads(r.body)["entries"]), 2)
        self.assertIn('from=2>; rel="next"', r.header("Link"))
        tag = r.header("ETag")
        self.assertEqual(c.request("GET", entries, headers=auth + [("If-None-Match", tag)]).status,
                         304)
        r = c.request("GET", entries + "?from=2", headers=auth)
        self.assertIsNone(r.header("Link"))
        self.assertEqual(c.request("GET", entries).status, 401)
        r = c.request("POST", base + "/server-codes/" + directory.SESSION_CODE, headers=auth)
        self.assertEqual(json.loads(r.body)["serverId"], "srv-0")
        r = c.request("GET", base + "/servers/srv-9/connection")
        self.assertEqual((r.status, json.loads(r.body)["errors"][0]["code"]), (404, "NotFound"))
        self.assertIsNotNone(r.header("Date"))
        presence = self.info["accountUris"]["presence"] + "/presence/1.0/" + directory.TEAM_ID
        r = c.request("GET", presence + "?page=2", headers=auth)
        self.assertEqual([e["serverId"] for e in json.loads(r.body)["events"]], ["srv-2"])

    def test_configured_teams_page_from_a_name_with_presence_pages(self):
        c = self.client()
        auth = [("Authorization", "Bearer t")]
        self.d.control(op="directory", reset=True, teams={"t2": {
            "entries": ["Mac (10)", "mac (2)", "Alpha"], "pageSize": 2,
            "presence": [{"serverId": "s-Alpha", "status": "ONLINE"}] * 3,
            "presencePageSize": 2}})
        try:
            entries = self.info["accountUris"]["directory"] + "/directory/1.0/teams/t2/entries"
            r = c.request("GET", entries, headers=auth)
            self.assertEqual([e["name"] for e in json.loads(r.body)["entries"]],
                             ["Alpha", "mac (2)"])
            self.assertIn("?from=Mac%20%2810%29>", r.header("Link"))
            self.assertEqual(r.header("ETag"), '"t2-v1"')
            r = c.request("GET", entries + "?from=MAC%20(3)", headers=auth)
            self.assertEqual([e["name"] for e in json.loads(r.body)["entries"]], ["Mac (10)"])
            self.assertIsNone(r.header("Link"))
            self.assertEqual(c.request("GET", entries, headers=auth + [
                ("If-None-Match", '"t2-v1"')]).status, 304)
            presence = self.info["accountUris"]["presence"] + "/presence/1.0/t2"
            r = c.request("GET", presence, headers=auth)
            self.assertIn("?page=c%2F2>", r.header("Link"))
            r = c.request("GET", presence + "?page=c%2F2", headers=auth)
            self.assertEqual(len(json.loads(r.body)["events"]), 1)
            self.assertIsNone(r.header("Link"))
        finally:
            self.d.control(op="directory", reset=True)
        self.assertEqual(directory.sort_key("Box (1) (7)"), "BOX (1) (000007)")
        self.assertEqual(directory.sort_key("Box (4294967296)"), "BOX (4294967296)")

    def test_set_team_list_groups_and_entry_reads(self):
        c = self.client()
        auth = [("Authorization", "Bearer t")]
        base = self.info["accountUris"]["directory"] + "/directory/1.0"
        self.d.control(op="directory", reset=True, teamList=[{"_id": "A", "name": "A"}],
                       teams={"A": {"entries": ["Alpha", {"name": "Bruno", "key": "Bravo"},
                                                {"name": "Zulu", "id": "5" * 32}],
                                    "groups": [{"_id": "g", "name": "G",
                                                "members": ["Bravo", "6" * 32]}]},
                              "B": {"groupsStatus": 500}},
                       entryStatus={"4" * 32: 404})
        try:
            r = c.request("GET", base + "/teams", headers=auth)
            self.assertEqual(json.loads(r.body), {"teams": [{"_id": "A", "name": "A"}]})
            r = c.request("GET", base + "/teams/A/groups?type=ENTRY", headers=auth)
            self.assertEqual(json.loads(r.body)["groups"][0]["members"],
                             [directory.entry_id("A", "Bravo"), "6" * 32])
            self.assertEqual(c.request("GET", base + "/teams/B/groups", headers=auth).status,
                             500)
            r = c.request("GET", base + "/entries/" + "5" * 32, headers=auth)
            self.assertEqual(json.loads(r.body)["name"], "Zulu")
            r = c.request("GET", base + "/entries/" + directory.entry_id("A", "Bravo"),
                          headers=auth)
            self.assertEqual(json.loads(r.body)["name"], "Bruno")
            self.assertEqual(c.request("GET", base + "/entries/" + "4" * 32,
                                       headers=auth).status, 404)
            self.d.control(op="directory", teamListStatus=500)
            self.assertEqual(c.request("GET", base + "/teams", headers=auth).status, 500)
        finally:
            self.d.control(op="directory", reset=True)
        self.assertEqual(json.loads(c.request("GET", base + "/teams", headers=auth).body),
                         directory.teams())

    def test_account_answers_as_the_rules_say(self):
        c = self.client()
        path = "/directory/directory/1.0/teams"
        url = self.info["accountUris"]["directory"] + "/directory/1.0/teams"
        # The directory itself refuses a request without a token.
        self.assertEqual(c.request("GET", url).status, 401)
        self.d.control(op="rule", path=path, status=503, headers={"Retry-After": "2"}, times=1)
        self.d.control(op="rule", path=path, status=200, json={"teams": []},
                       headers=[["Link", '<%s?from=9>; rel="next"' % url],
                                ["Tessaly-Set-Token", "t2"]], times=1)
        self.d.control(op="rule", path=path, status=307, headers={"Location": url + "2"},
                       times=1)
        self.d.control(op="rule", path=path, status=401,
                       json={"errors": [{"code": "EmailChanged"}, {"code": "PasswordChanged"}]})
        r = c.request("GET", url)
        self.assertEqual((r.status, r.header("Retry-After")), (503, "2"))
        r = c.request("GET", url)
        self.assertEqual(json.loads(r.body), {"teams": []})
        self.assertIn("from=9", r.header("Link"))
        self.assertEqual(r.header("Tessaly-Set-Token"), "t2")
        r = c.request("GET", url)
        self.assertEqual((r.status, r.header("Location")), (307, url + "2"))
        for _ in range(2):
            r = c.request("GET", url)
            self.assertEqual(r.status, 401)
            self.assertEqual([e["code"] for e in json.loads(r.body)["errors"]],
                             ["EmailChanged", "PasswordChanged"])
        self.assertEqual(c.request("DELETE", self.info["accountUris"]["auth"] +
                                   "/authentication/1.1/sessions/abc").status, 204)

    def test_the_authentication_service_signs_in_with_factors_and_device_approval(self):
        c = self.client()
        base = self.info["accountUris"]["auth"] + "/authentication/1.1"
        meta = {"name": "n", "appName": "a"}

        def post(path, body, headers=()):
            return c.request("POST", base + path, json.dumps(body).encode(), "application/json",
                             list(headers))

        desc = {"email": "ann@example.com", "extended": True, "scope": ["VIEWER"],
                "metadata": meta}
        ok = dict(desc, supportedFactors=["TOTP", "BACKUP_CODES"])
        ok = {k: ok[k] for k in ("email", "extended", "supportedFactors", "scope", "metadata")}
        r = post("/sessions", dict(ok, password="correct horse"))
        self.assertEqual(r.status, 201)
        token = r.header("Tessaly-Set-Token")
        r = c.request("GET", base + "/credentials/me", headers=[("Authorization",
                                                                 "Bearer " + token)])
        self.assertEqual(json.loads(r.body)["primaryEmail"], "ann@example.com")
        self.assertTrue(r.header("ETag"))
        # Members out of order, a wrong password, an unknown e-mail.
        r = post("/sessions", dict(desc, password="correct horse"))
        self.assertEqual(json.loads(r.body)["errors"][0]["field"], "supportedFactors")
        r = post("/sessions", dict({"password": "correct horse"}, **ok))
        self.assertEqual((r.status, json.loads(r.body)["errors"][0]["field"]), (400, "order"))
        r = post("/sessions", dict(ok, password="wrong"))
        self.assertEqual((r.status, json.loads(r.body)["errors"][0]["code"]),
                         (401, "PasswordIncorrect"))
        r = post("/sessions", dict(ok, email="nobody@example.com", password="x"))
        self.assertEqual(json.loads(r.body)["errors"][0]["code"], "EmailNotFound")

        f = dict(ok, email="factors@example.com")
        f = {k: f[k] for k in ("email", "extended", "supportedFactors", "scope", "metadata")}
        r = post("/sessions", dict(f, password="factor pass"))
        self.assertEqual(r.status, 202)
        answer = json.loads(r.body)
        pre = answer["preAuthenticatedToken"]
        self.assertEqual([x["type"] for x in answer["secondFactors"]],
                         ["TOTP", "BACKUP_CODES", "DEVICE_AUTH"])
        self.assertNotIn("code", answer["secondFactors"][0])
        r = post("/sessions", dict(f, preAuthenticatedToken=pre,
                                   secondFactor={"id": "f-totp", "code": "000000"}))
        self.assertEqual(json.loads(r.body)["errors"][0]["code"], "FactorIncorrect")
        self.d.control(op="auth", pollsUntilActive=2, retryAfter="12")
        status = base + "/credentials/me/devices/me/status"
        bearer = [("Authorization", "Bearer " + pre)]
        self.assertEqual(post("/credentials/me/secondFactors/f-device/send",
                              {"preAuthenticatedToken": pre}).status, 204)
        r = c.request("GET", status, headers=bearer)
        self.assertEqual((json.loads(r.body)["state"], r.header("Retry-After")),
                         ("PREAUTH", "12"))
        r = post("/sessions", dict(f, preAuthenticatedToken=pre, secondFactor={"id": "f-device"}))
        self.assertEqual(json.loads(r.body)["errors"][0]["code"], "DeviceNotAuthorized")
        self.assertEqual(json.loads(c.request("GET", status, headers=bearer).body)["state"],
                         "ACTIVE")
        r = post("/sessions", dict(f, preAuthenticatedToken=pre, secondFactor={"id": "f-device"}))
        self.assertEqual(r.status, 201)
        self.assertEqual(c.request("GET", status, headers=bearer).status, 404)
        self.d.control(op="auth", reset=True)

    def test_control_delays_silences_closes_and_splits(self):
        port = self.info["httpPort"]
        self.d.control(op="rule", path="/late", status=200, text="late", delayMs=400)
        self.d.control(op="rule", path="/quiet", silence=True)
        self.d.control(op="rule", path="/cut", close=True)
        self.d.control(op="rule", path="/split", status=200, text="0123456789",
                       split=[5, 20], splitPauseMs=-1)

        p = PlainHttp(port)
        t = time.monotonic()
        p.send("/late")
        self.assertEqual(p.read_response()[2], b"late")
        self.assertGreaterEqual(time.monotonic() - t, 0.4)
        # Keep-alive: the same connection serves the next request.
        p.send("/split")
        self.assertEqual(p.read_exactly(5), b"HTTP/")
        self.assertTrue(p.nothing_within(0.3), "bytes came before the first release")
        self.assertEqual(self.d.control(op="release")["released"], 1)
        self.assertEqual(p.read_exactly(15), b"1.1 200 OK\r\nCon")
        self.assertTrue(p.nothing_within(0.3), "bytes came before the second release")
        self.d.control(op="release")
        status, headers, body = p.read_response()
        self.assertEqual(body, b"0123456789")
        p.close()

        p = PlainHttp(port)
        p.send("/quiet")
        self.assertTrue(p.nothing_within(0.5), "the silent path answered")
        p.close()
        p = PlainHttp(port)
        p.send("/cut")
        self.assertEqual(p.sock.recv(100), b"")
        p.close()
        p = PlainHttp(port)
        p.send("/nothing", extra="Connection: close\r\n")
        self.assertEqual(p.read_response()[0], 404)
        self.assertEqual(p.sock.recv(100), b"")
        p.close()
        self.assertEqual([e["path"] for e in self.d.requests()[-5:]],
                         ["/late", "/split", "/quiet", "/cut", "/nothing"])

    def test_a_port_can_be_closed_and_opened_again(self):
        port = self.info["httpPort"]
        self.d.control(op="port", listener="http", open=False)
        try:
            with self.assertRaises(ConnectionRefusedError):
                socket.create_connection(("127.0.0.1", port), timeout=10)
        finally:
            self.d.control(op="port", listener="http", open=True)
        p = PlainHttp(port)
        p.send("/nothing")
        self.assertEqual(p.read_response()[0], 404)
        p.close()

    def test_closing_a_port_can_drop_its_open_connections(self):
        port = self.info["httpPort"]
        kept, dropped = PlainHttp(port), PlainHttp(port)
        for p in (kept, dropped):
            p.send("/nothing")
            self.assertEqual(p.read_response()[0], 404)
        self.d.control(op="port", listener="http", open=False)
        try:
            # Without the drop a kept-alive connection goes on being served.
            kept.send("/nothing")
            self.assertEqual(kept.read_response()[0], 404)
            self.d.control(op="port", listener="http", open=False, dropConnections=True)
            for p in (kept, dropped):
                try:
                    self.assertEqual(p.sock.recv(100), b"")
                except ConnectionResetError:
                    pass
        finally:
            self.d.control(op="port", listener="http", open=True)
            kept.close()
            dropped.close()

    def test_bad_control_requests_are_answered_with_an_error(self):
        with self.assertRaisesRegex(RuntimeError, "unknown op"):
            self.d.control(op="fly")
        with self.assertRaisesRegex(RuntimeError, "unknown bootstrap settings"):
            self.d.control(op="bootstrap", colour="red")
        self.d.control(op="ping")


class GivenAddressesTest(unittest.TestCase):
    def test_it_listens_and_is_named_on_the_given_addresses_only(self):
        d = Running("--host", "127.0.0.2", "--host", "127.0.0.3")
        try:
            self.assertEqual(d.info["httpsBase"], "https://127.0.0.2:%d" % d.https_port)
            for host in ("127.0.0.2", "127.0.0.3"):
                r = s_client(d.https_port, "-CAfile", d.info["pki"]["root"], "-verify_ip", host,
                             host=host)
                self.assertIn(b"HTTP/1.1 404", r.stdout, r.stderr)
            with self.assertRaises(ConnectionRefusedError):
                socket.create_connection(("127.0.0.1", d.https_port), timeout=10)
        finally:
            d.stop()


if __name__ == "__main__":
    unittest.main()
