"""The loopback cloud service: bootstrap, region, discovery and account
endpoints over HTTPS (and plain HTTP for bootstrap documents), driven and
watched through a JSON control socket."""
import asyncio
import base64
import json
import os
import socket
import ssl
import time
import uuid
from urllib.parse import urlsplit

from aiohttp import web

import addressbook
import auth
import beckon
import bed
import directory
import oidc
import package
from connectivity import Connectivity
from pki import Pki

ACCOUNT_SERVICES = {"auth": "enterprise/auth-uris", "directory": "enterprise/directory-uris",
                    "graphql": "enterprise/graphql-uris", "presence": "enterprise/presence-uris"}
ALGORITHM = "tolmar/rsapss-sha256"


class _SplitTransport:
    """A connection's transport that, once armed, writes what follows in
    pieces cut at chosen byte counts, pausing (or holding until released)
    after each piece."""

    def __init__(self, transport, listener, double):
        self._t = transport
        self.listener = listener
        self._double = double
        self._queue = bytearray()
        self._cuts = []
        self._count = 0
        self._pause_ms = 0
        self._task = None
        self._closing = False
        self._more = asyncio.Event()

    def __getattr__(self, name):
        return getattr(self._t, name)

    def arm(self, cuts, pause_ms):
        self._cuts = sorted({c for c in cuts if c > 0})
        self._count = 0
        self._pause_ms = pause_ms

    def write(self, data):
        if not self._cuts and not self._queue and self._task is None:
            self._t.write(data)
            return
        self._queue += data
        self._more.set()
        if self._task is None:
            self._task = asyncio.ensure_future(self._drain())

    def is_closing(self):
        return self._closing or self._t.is_closing()

    def close(self):
        if self._task is None:
            self._t.close()
        else:
            self._closing = True
            self._more.set()

    def lost(self):
        if self._task is not None:
            self._task.cancel()

    async def _drain(self):
        while True:
            while not self._queue:
                if self._closing or not self._cuts:
                    if self._closing:
                        self._t.close()
                    self._task = None
                    return
                self._more.clear()
                await self._more.wait()
            n = self._cuts[0] - self._count if self._cuts else len(self._queue)
            chunk = bytes(self._queue[:n])
            del self._queue[:len(chunk)]
            self._t.write(chunk)
            self._count += len(chunk)
            if self._cuts and self._count == self._cuts[0]:
                self._cuts.pop(0)
                if self._pause_ms < 0:
                    await self._double.held()
                else:
                    await asyncio.sleep(self._pause_ms / 1000)


class _Connection(asyncio.Protocol):
    """aiohttp's protocol behind a splitting transport."""

    def __init__(self, inner, listener, double):
        self._inner = inner
        self._listener = listener
        self._double = double
        self._t = None

    def connection_made(self, transport):
        self._t = _SplitTransport(transport, self._listener, self._double)
        self._double.connections.add(self)
        self._inner.connection_made(self._t)

    def data_received(self, data):
        self._inner.data_received(data)

    def eof_received(self):
        return self._inner.eof_received()

    def connection_lost(self, exc):
        self._double.connections.discard(self)
        self._t.lost()
        self._inner.connection_lost(exc)

    @property
    def listener(self):
        return self._listener

    def drop(self):
        """Ends the connection at once, as a broken link does (no TLS close)."""
        self._t._t.abort()

    def pause_writing(self):
        self._inner.pause_writing()

    def resume_writing(self):
        self._inner.resume_writing()


def _jwt(claims):
    def b64(b):
        return base64.urlsafe_b64encode(b).rstrip(b"=").decode()

    head = b64(json.dumps({"alg": "HS256", "typ": "JWT"}).encode())
    body = b64(json.dumps(claims).encode())
    return "%s.%s.%s" % (head, body, b64(os.urandom(32)))


class Double:
    def __init__(self, folder, hosts, https_port, http_port, client_cert="none", udp_port=0,
                 relay_port=0):
        self.folder = folder
        self.hosts = list(hosts)
        self.host = self.hosts[0]
        # Port 0 takes a free one, bound here and held until the first
        # listen: a port picked by the caller could be taken meanwhile.
        self._held = {}
        if https_port == 0:
            https_port = self._hold("https")
        if http_port == 0:
            http_port = self._hold("http")
        self.https_port = https_port
        self.http_port = http_port
        self.pki = Pki(os.path.join(folder, "pki"), self.hosts + ["localhost"])
        self.https_base = "https://%s:%d" % (self._uri_host(self.host), https_port)
        self.http_base = "http://%s:%d" % (self._uri_host(self.host), http_port)
        self.started = bed.Time.now()
        self.log = []
        self.rules = []
        self.connections = set()  # the open _Connections
        self.auth = auth.AuthService()
        self.addressbook = addressbook.AddressBook()
        self.beckon = beckon.Beckon()
        self.oidc = oidc.Oidc(self.auth)
        self.holds = []
        self.client_cert = client_cert
        self.server_cert = "leaf"
        self.servers = {}
        self.regions = {"r1": {"region": "region-one", "delayMs": 0},
                        "r2": {"region": "region-two", "delayMs": 250}}
        self.bootstrap = self._default_bootstrap()
        self.bootstrap_by_name = {}
        self.services = {
            "discovery": {"uris": [self.https_base + "/discovery"]},
            "connection-broker": {"uris": [self.https_base + "/broker"]},
            "rendezvous": {"uris": [self.https_base + "/rendezvous"]},
            "stun": {"uris": [self.https_base + "/stun"],
                     "data": {"dsy/status": {"stn/stun-params": {
                         "any/valid-for-secs": 600, "stn/att-username": "double-user",
                         "stn/password": "double-password", "any/port": 3478,
                         "any/ip-address": bytes([127, 0, 0, 1])}}}},
        }
        self.package_path = os.path.join(folder, "CloudConfig.pkg")
        self.client_package_path = os.path.join(folder, "CloudConfig-client.pkg")
        self.control_path = os.path.join(folder, "control.sock")
        self.contexts = {}
        self.runner = None
        self.control = None
        # Broker, rendezvous, STUN/TURN and the data relay (0: any free port).
        self.connectivity = Connectivity(self, udp_port, relay_port)

    @staticmethod
    def _uri_host(h):
        return "[%s]" % h if ":" in h else h

    # Documents ------------------------------------------------------------

    def _default_bootstrap(self):
        params = {key: "%s/%s" % (self.https_base, name) for name, key in ACCOUNT_SERVICES.items()}
        params["enterprise/website-uri"] = self.https_base + "/www"
        params["enterprise/portal-uri"] = self.https_base + "/portal"
        return {
            # "valid", "bad", "reencoded" (over a fresh encoding of the signed
            # data, which here differs from the received bytes), "empty", "none"
            "signature": "valid",
            "signer": "leaf",  # a PKI identity: leaf, untrusted, expired, other-host
            "algorithm": ALGORITHM,
            "configCount": 2,
            "maxAgeSecs": 3600,
            "maxBackoffSecs": 300,
            "validFromSecs": -86400,  # from now
            "bootstrapUris": [self.https_base + "/bootstrap/%s/configuration" % n for n in
                              ("r1", "r2")],
            "discoveryUri": self.https_base + "/discovery",
            "parameters": params,
            # [name, value] pairs after the others, repeats allowed.
            "extraParameters": [],
        }

    def bootstrap_settings(self, name):
        s = dict(self.bootstrap)
        s.update(self.bootstrap_by_name.get(name, {}))
        return s

    def bootstrap_document(self, s, signed=True):
        """The encoded document and, when signed, the signed bytes."""
        signature = s["signature"] if signed else "empty"
        signs = signature in ("valid", "bad", "reencoded")
        params = []
        if signs:
            ident = self.pki.identity(s["signer"])
            params.append({"any/name": "certificates",
                           "any/value": ident.chain_pem().decode()})
            if s["algorithm"] is not None:
                params.append({"any/name": "algorithm", "any/value": s["algorithm"]})
        for k, v in list(s["parameters"].items()) + [tuple(p) for p in s["extraParameters"]]:
            params.append({"any/name": k, "any/value": v})
        signed_data = {
            "any/parameters": params,
            "any/valid-from": bed.Time(self.started.ticks +
                                       s["validFromSecs"] * bed.TICKS_PER_SECOND),
            "btp/bootstrap-uris": list(s["bootstrapUris"]),
            "btp/config-count": s["configCount"],
            "btp/initial-discovery-uri": s["discoveryUri"],
            "btp/max-age-secs": s["maxAgeSecs"],
            "btp/max-backoff-secs": s["maxBackoffSecs"],
        }
        doc = {}
        if signature == "reencoded":
            # A member before the signed data puts "any/name" into the string
            # table, so the received bytes refer to it where a fresh encoding
            # spells it out.
            doc["any/name"] = "bootstrap"
        doc["any/signed-data"] = signed_data
        if signature == "empty":
            doc["any/signed-data-signature"] = b""
        if not signs:
            return bed.encode(doc), None
        # The signed bytes are those inside the document, with its string
        # table: encode once to find them, then again with the signature.
        doc["any/signed-data-signature"] = bytes(256)
        first = bed.encode(doc)
        start, end = bed.find_encoded_value(first, "any/signed-data")
        over = bed.encode(signed_data) if signature == "reencoded" else first[start:end]
        sig = bytearray(ident.sign_pss(over))
        if signature == "bad":
            sig[-1] ^= 1
        doc["any/signed-data-signature"] = bytes(sig)
        data = bed.encode(doc)
        assert data[start:end] == first[start:end]
        return data, data[start:end]

    def write_package(self, path=None, client_identity=False, bootstrap=None, certificates=None):
        s = dict(self.bootstrap)
        s.update(bootstrap or {})
        doc, _ = self.bootstrap_document(s, signed=False)
        certs = []
        for name in certificates or ["root"]:
            with open(self.pki.files[name]) as f:
                certs.append({"tolmar/PEM-certificate": f.read()})
        sections = {"vendorCfg.Certificates": bed.encode({"certificates": certs}),
                    "vendorCfg.BootstrapConfig": doc}
        if client_identity:
            with open(self.pki.files["client-chain"], "rb") as f:
                sections["client.certificate"] = f.read()
            with open(self.pki.files["client-key"], "rb") as f:
                sections["client.key"] = f.read()
        path = path or self.package_path
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(package.write(sections))
        os.replace(tmp, path)
        return path

    # Listeners ------------------------------------------------------------

    def _tls_context(self, variant):
        self.pki.identity(variant)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        # The client speaks TLS 1.2 with ECDHE only.
        ctx.minimum_version = ssl.TLSVersion.TLSv1_2
        ctx.maximum_version = ssl.TLSVersion.TLSv1_2
        ctx.set_ciphers("ECDHE+AESGCM:ECDHE+CHACHA20:ECDHE+AES")
        ctx.load_cert_chain(self.pki.files[variant + "-chain"], self.pki.files[variant + "-key"])
        ctx.load_verify_locations(self.pki.files["root"])
        self._apply_client_cert(ctx)
        return ctx

    def _apply_client_cert(self, ctx):
        ctx.verify_mode = {"none": ssl.CERT_NONE, "optional": ssl.CERT_OPTIONAL,
                           "required": ssl.CERT_REQUIRED}[self.client_cert]

    def _hold(self, listener):
        family = socket.AF_INET6 if ":" in self.host else socket.AF_INET
        sock = socket.socket(family, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((self.host, 0))
        self._held[listener] = sock
        return sock.getsockname()[1]

    async def _listen(self, listener):
        loop = asyncio.get_running_loop()
        ctx = None
        port = self.http_port
        if listener == "https":
            ctx = self.contexts.get(self.server_cert)
            if ctx is None:
                ctx = self.contexts[self.server_cert] = self._tls_context(self.server_cert)
            port = self.https_port
        servers = []
        def factory():
            return _Connection(self.runner.server(), listener, self)

        held = self._held.pop(listener, None)
        for h in self.hosts:
            if held is not None and h == self.host:
                servers.append(await loop.create_server(factory, sock=held, ssl=ctx))
            else:
                servers.append(await loop.create_server(factory, h, port, ssl=ctx,
                                                        reuse_address=True))
        self.servers[listener] = servers

    async def _unlisten(self, listener):
        for s in self.servers.pop(listener, []):
            s.close()
            await s.wait_closed()

    async def start(self):
        self.write_package()
        self.write_package(self.client_package_path, client_identity=True)
        app = web.Application()
        app.router.add_route("*", "/{tail:.*}", self._handle)
        self.runner = web.AppRunner(app, access_log=None, handle_signals=False)
        await self.runner.setup()
        await self._listen("https")
        await self._listen("http")
        await self.connectivity.start()
        self.control = await asyncio.start_unix_server(self._control_client, self.control_path)
        os.chmod(self.control_path, 0o600)

    async def stop(self):
        if self.control:
            self.control.close()
            await self.control.wait_closed()
        for listener in list(self.servers):
            await self._unlisten(listener)
        await self.connectivity.stop()
        if self.runner:
            # Silent and held requests end with the double, not after a grace time.
            await self.runner.server.shutdown(0.5)
            await self.runner.cleanup()
        for f in self.holds:
            if not f.done():
                f.cancel()
        try:
            os.unlink(self.control_path)
        except FileNotFoundError:
            pass

    def info(self):
        return {**self.connectivity.info(),
            "host": self.host, "hosts": self.hosts,
            "httpsPort": self.https_port, "httpPort": self.http_port,
            "httpsBase": self.https_base, "httpBase": self.http_base,
            "bootstrapUris": self.bootstrap["bootstrapUris"],
            "plainBootstrapUris": [self.http_base + "/bootstrap/%s/configuration" % n for n in
                                   self.regions],
            "regionUris": [self.https_base + "/bootstrap/%s/region" % n for n in self.regions],
            "discoveryUri": self.bootstrap["discoveryUri"],
            "accountUris": {k: "%s/%s" % (self.https_base, k) for k in ACCOUNT_SERVICES},
            "control": self.control_path,
            "package": self.package_path, "clientPackage": self.client_package_path,
            "pki": dict(self.pki.files),
        }

    async def held(self):
        f = asyncio.get_running_loop().create_future()
        self.holds.append(f)
        await f

    # Requests -------------------------------------------------------------

    def _record(self, request, body):
        ctype = request.headers.get("Content-Type")
        entry = {"seq": len(self.log), "timeMs": int(time.time() * 1000),
                 "listener": request.transport.listener, "method": request.method,
                 "path": request.path, "query": request.query_string,
                 "rawPath": request.raw_path,
                 "headers": [[k, v] for k, v in request.headers.items()],
                 "contentType": ctype, "bodyBase64": base64.b64encode(body).decode()}
        if body:
            try:
                if ctype and "json" in ctype:
                    entry["body"] = json.loads(body)
                else:
                    entry["body"] = bed.to_json(bed.decode(body, content_type=ctype))
            except (ValueError, bed.BedError) as e:
                entry["bodyError"] = str(e)
        ssl_object = request.transport.get_extra_info("ssl_object")
        if ssl_object is not None:
            cert = ssl_object.getpeercert()
            subject = None
            if cert:
                subject = ",".join("%s=%s" % kv for rdn in cert["subject"] for kv in rdn)
            entry["tls"] = {"version": ssl_object.version(), "cipher": ssl_object.cipher()[0],
                            "clientCert": subject}
        self.log.append(entry)

    def _take_rule(self, method, path):
        for r in self.rules:
            if r["path"] == path and r.get("method", method) == method:
                if "times" in r:
                    r["times"] -= 1
                    if r["times"] <= 0:
                        self.rules.remove(r)
                return r
        return None

    async def _handle(self, request):
        # Counts that the previous response did not reach end with it.
        request.transport.arm([], 0)
        body = await request.read()
        self._record(request, body)
        rule = self._take_rule(request.method, request.path)
        if rule:
            if rule.get("delayMs"):
                await asyncio.sleep(rule["delayMs"] / 1000)
            if rule.get("silence") or rule.get("close"):
                if rule.get("close"):
                    request.transport.close()
                await asyncio.get_running_loop().create_future()
            if "split" in rule:
                request.transport.arm(rule["split"], rule.get("splitPauseMs", 50))
            if "status" in rule:
                resp = self._rule_response(rule)
            else:
                resp = await self._builtin(request, body)
            if rule.get("closeConnection"):
                resp.force_close()
            return resp
        return await self._builtin(request, body)

    @staticmethod
    def _rule_response(rule):
        headers = rule.get("headers", {})
        headers = list(headers.items()) if isinstance(headers, dict) else headers
        ctype = rule.get("contentType")
        if "json" in rule:
            data, ctype = json.dumps(rule["json"]).encode(), ctype or "application/json"
        elif "bed" in rule:
            data, ctype = bed.encode(bed.from_json(rule["bed"])), ctype or bed.CONTENT_TYPE
        elif "text" in rule:
            data = rule["text"].encode()
        elif "base64" in rule:
            data = base64.b64decode(rule["base64"])
        else:
            data = b""
        resp = web.Response(status=rule["status"], body=data)
        if ctype:
            resp.headers["Content-Type"] = ctype
        for k, v in headers:
            resp.headers.add(k, v)
        return resp

    async def _builtin(self, request, body):
        parts = [p for p in request.path.split("/") if p]
        if len(parts) == 4 and parts[0] == "bootstrap" and parts[2] == "configuration":
            return self._bootstrap(parts[1], parts[3])
        if len(parts) == 3 and parts[0] == "bootstrap" and parts[2] == "region" and \
                request.transport.listener == "https":
            return await self._region(parts[1])
        if request.transport.listener != "https":
            return web.Response(status=404)
        if len(parts) == 4 and parts[:3] == ["discovery", "1.6", "service"] and \
                request.method in ("GET", "PUT"):
            return self._discovery(parts[3], body, request.headers.get("Content-Type"))
        if parts and parts[0] == "idp":
            status, headers, answer = self.oidc.serve(
                request.method, parts[1:], request.query, body,
                "%s://%s" % (request.scheme, request.host))
            out = web.json_response(answer, status=status) if answer is not None \
                else web.Response(status=status)
            out.headers.update(headers)
            return out
        if parts and parts[0] in ACCOUNT_SERVICES:
            resp = None
            if parts[0] == "auth":
                resp = self.auth.serve(request.method, parts[1:], request.headers, request.query,
                                       body)
            elif parts[:4] == ["directory", "directory", "1.0", "addressbook"]:
                # The account of a signed-in session, else the bearer token
                # itself names one.
                sid = self.auth._session_of(request.headers)
                account = self.auth.sessions.get(sid) or self.auth._bearer(request.headers)
                resp = self.addressbook.serve(account, request.method, parts[4:],
                                              request.headers, request.query, body)
            elif parts[0] in ("directory", "presence"):
                # Beckon sessions first: their ids may hold "/", so they are
                # routed on the path as sent.
                resp = self.beckon.serve(request.method, request.raw_path, request.headers, body)
                if resp is None:
                    resp = directory.serve(request.method, parts, request.headers, request.query)
            if resp is not None:
                status, headers, answer = resp
                out = web.json_response(answer, status=status) if answer is not None \
                    else web.Response(status=status)
                out.headers.update(headers)
                return out
            return self._account(request.method, parts)
        if parts and parts[0] in ("broker", "rendezvous"):
            resp = await self.connectivity.handle(request, parts, body)
            if resp is not None:
                return resp
        return web.Response(status=404)

    def _bootstrap(self, name, number):
        if name not in self.regions or not number.isdigit():
            return web.Response(status=404)
        s = self.bootstrap_settings(name)
        if int(number) >= s["configCount"]:
            return web.Response(status=404)
        data, _ = self.bootstrap_document(s)
        return web.Response(body=data, content_type=bed.CONTENT_TYPE)

    async def _region(self, name):
        r = self.regions.get(name)
        if r is None:
            return web.Response(status=404)
        if r.get("delayMs"):
            await asyncio.sleep(r["delayMs"] / 1000)
        return web.Response(body=bed.encode({"any/name": r["region"]}),
                            content_type=bed.CONTENT_TYPE)

    def _discovery(self, name, body, ctype):
        excluded = set()
        if body:
            try:
                excluded = set(bed.decode(body, content_type=ctype).get(
                    "dsy/exclude-service-uris", []))
            except (bed.BedError, AttributeError):
                return web.Response(status=400)
        svc = self.services.get(name)
        if svc is None:
            return web.Response(status=204)
        for uri in svc["uris"]:
            u = urlsplit(uri)
            if "%s://%s/%s" % (u.scheme, u.netloc, name) in excluded:
                continue
            answer = {"dsy/service-uri": uri}
            answer.update(svc.get("data", {}))
            return web.Response(body=bed.encode(answer), content_type=bed.CONTENT_TYPE)
        return web.Response(status=204)

    def _account(self, method, parts):
        if parts[0] == "auth" and parts[1:4] == ["authentication", "1.1", "sessions"] and \
                len(parts) == 5:
            if method == "POST" and parts[4] == "me":
                now = int(time.time())
                token = _jwt({"sub": str(uuid.uuid4()), "exp": now + 3600,
                              "renewalExpiryTime": now + 30 * 86400})
                resp = web.json_response({})
                resp.headers["Tessaly-Set-Token"] = token
                return resp
            if method == "DELETE":
                return web.Response(status=204)
        return web.json_response({"errors": [{"code": "NotFound"}]}, status=404)

    # Control --------------------------------------------------------------

    async def _control_client(self, reader, writer):
        try:
            while True:
                line = await reader.readline()
                if not line:
                    break
                try:
                    reply = await self._control(json.loads(line))
                    reply["ok"] = True
                except Exception as e:  # noqa: BLE001 - every failure goes back to the caller
                    reply = {"ok": False, "error": "%s: %s" % (type(e).__name__, e)}
                writer.write(json.dumps(reply).encode() + b"\n")
                await writer.drain()
        except ConnectionError:
            pass
        finally:
            writer.close()

    async def _control(self, c):
        op = c["op"]
        if op == "ping":
            return {}
        if op == "info":
            return self.info()
        if op == "requests":
            entries = [e for e in self.log if c.get("path") in (None, e["path"])]
            if c.get("clear"):
                self.log.clear()
            return {"requests": entries}
        if op == "rule":
            rule = {k: v for k, v in c.items() if k != "op"}
            if "path" not in rule:
                raise ValueError("a rule needs a path")
            self.rules.append(rule)
            return {}
        if op == "auth":
            return self.auth.control(c)
        if op == "idp":
            return self.oidc.control(c)
        if op == "directory":
            return directory.control(c)
        if op == "addressbook":
            return self.addressbook.control(c)
        if op == "beckon":
            return self.beckon.control(c)
        if op == "clearRules":
            self.rules.clear()
            return {}
        if op == "release":
            holds, self.holds = self.holds, []
            for f in holds:
                if not f.done():
                    f.set_result(None)
            return {"released": len(holds)}
        if op == "port":
            listener = c["listener"]
            if c["open"] and listener not in self.servers:
                await self._listen(listener)
            elif not c["open"]:
                await self._unlisten(listener)
                if c.get("dropConnections"):
                    for conn in [x for x in self.connections if x.listener == listener]:
                        conn.drop()
            return {}
        if op == "clientCert":
            if c["mode"] not in ("none", "optional", "required"):
                raise ValueError("mode is none, optional or required")
            self.client_cert = c["mode"]
            for ctx in self.contexts.values():
                self._apply_client_cert(ctx)
            return {}
        if op == "serverCert":
            self.pki.identity(c["variant"])
            self.server_cert = c["variant"]
            if "https" in self.servers:
                await self._unlisten("https")
                await self._listen("https")
            return {}
        if op == "pki":
            self.pki.identity(c["variant"])
            return {"pki": dict(self.pki.files)}
        if op == "bootstrap":
            settings = {k: v for k, v in c.items() if k not in ("op", "name")}
            unknown = set(settings) - set(self.bootstrap)
            if unknown:
                raise ValueError("unknown bootstrap settings %s" % sorted(unknown))
            if "signer" in settings:
                self.pki.identity(settings["signer"])
            if "name" in c:
                self.bootstrap_by_name.setdefault(c["name"], {}).update(settings)
            else:
                self.bootstrap.update(settings)
            return {}
        if op == "region":
            r = self.regions.setdefault(c["name"], {"region": c["name"], "delayMs": 0})
            r.update({k: c[k] for k in ("region", "delayMs") if k in c})
            return {}
        if op == "service":
            if c.get("uri") is None and c.get("uris") is None:
                self.services.pop(c["name"], None)
            else:
                self.services[c["name"]] = {"uris": c.get("uris") or [c["uri"]],
                                            "data": bed.from_json(c.get("data", {}))}
            return {}
        if op == "writePackage":
            return {"path": self.write_package(c.get("path"), c.get("clientIdentity", False),
                                               c.get("bootstrap"), c.get("certificates"))}
        reply = await self.connectivity.control(c)
        if reply is not None:
            return reply
        raise ValueError("unknown op %r" % op)
