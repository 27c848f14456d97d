"""The connection broker, rendezvous, TURN reservation and audit services,
and the routing between them: a listening principal keeps a rendezvous poll
open; a broker request for it becomes an action in that poll, the
listener's completion offer in its next poll becomes the broker's answer,
and the connect action follows in the poll after. The STUN/TURN server
(turn.py) and the data relay (datarelay.py) run beside them."""
import asyncio
import base64
import binascii
import itertools
import json
import logging
import socket
import time

from aiohttp import web

import bed
from datarelay import DataRelay
from turn import UdpService

log = logging.getLogger("connectivity")

P2P_OPTION = "connection-broker/peer-to-peer/connectivity-peer-to-peer"
RELAY_OPTION = "connection-broker/data-relay/connectivity-data-relay"
COMPLETE_OFFER = "rendezvous/peer/complete-offer-action"
P2P_CONNECT = "rendezvous/peer/peer-to-peer-connect-action"
COMPLETE_RELAY_OFFER = "rendezvous/peer/complete-data-relay-offer-action"
RELAY_CONNECT = "data-relay/channel/data-relay-connect-action"
USER_DATA = "connection-broker/common/user-data"


def decode_principal(segment):
    """The principal of a URI path segment: letters and digits as they are,
    else "_" and the unpadded URL-safe Base64 of its bytes."""
    if segment.startswith("_"):
        raw = segment[1:]
        return base64.urlsafe_b64decode(raw + "=" * (-len(raw) % 4)).decode("utf-8")
    if not segment.isalnum() or not segment.isascii():
        raise ValueError("bad principal segment %r" % segment)
    return segment


def request_principal(request):
    """Who is calling: the Basic user name, or the "sub" claim of a bearer
    JWT (the account service's tokens), else the bearer token itself. The
    double accepts any secret: it has no account database."""
    auth = request.headers.get("Authorization", "")
    scheme, _, value = auth.partition(" ")
    if scheme == "Basic":
        try:
            return base64.b64decode(value, validate=True).decode("utf-8").partition(":")[0] or None
        except (binascii.Error, UnicodeDecodeError):
            return None
    if scheme == "Bearer" and value:
        token = value.split(":")[0]
        parts = token.split(".")
        if len(parts) == 3:
            try:
                claims = json.loads(base64.urlsafe_b64decode(parts[1] + "=" * (-len(parts[1]) % 4)))
                if isinstance(claims, dict) and isinstance(claims.get("sub"), str):
                    return claims["sub"]
            except (binascii.Error, ValueError):
                pass
        return token
    return None


def _bed(value, status=200):
    return web.Response(status=status, body=bed.encode(value), content_type=bed.CONTENT_TYPE)


class _Listener:
    def __init__(self, principal):
        self.principal = principal
        self.poll = None  # the open poll's token
        self.actions = []
        self.p2p_offer = None
        self.relay_offer = None
        self.last_seen = 0.0
        self.polls = 0
        self.answers = []  # the bodies of the poll answers sent while recording, as BED


class _Task:
    """A broker request waiting for the listener's completion offer."""

    def __init__(self, number, kind, listener, requester, request_offer):
        self.number = number
        self.kind = kind  # "p2p" or "relay"
        self.listener = listener
        self.requester = requester
        self.request_offer = request_offer
        self.completion = None


class Connectivity:
    def __init__(self, double, udp_port=0, relay_port=0):
        self.double = double
        self.udp_port = udp_port
        self.relay_port = relay_port
        params = double.services["stun"]["data"]["dsy/status"]["stn/stun-params"]
        self.udp = UdpService(double.host, params["stn/att-username"], params["stn/password"])
        self.relay = DataRelay(double.host)
        self.listeners = {}
        self.tasks = {}
        self.ids = itertools.count(1000)
        self.attributes = {}
        self.forced_presence = {}
        self.audits = []
        self.audit_status = 200
        self.presence_grace_ms = 5000
        self.broker_wait_ms = 15000
        self.poll_max_ms = None
        self.hold = False
        self.record_answers = False  # keep the poll answers' bodies (for fuzz seeds)
        self.release_count = 0
        self._event = asyncio.Event()

    # Life ----------------------------------------------------------------

    async def start(self):
        await self.udp.start(self.udp_port)
        await self.relay.start(self.relay_port)
        # Discovery's STUN data names the real port and address.
        params = self.double.services["stun"]["data"]["dsy/status"]["stn/stun-params"]
        params["any/port"] = self.udp.port
        params["any/ip-address"] = self._packed_host()

    async def stop(self):
        self.udp.stop()
        await self.relay.stop()

    def info(self):
        return {"udpPort": self.udp.port, "relayPort": self.relay.port,
                "brokerUri": self.double.https_base + "/broker",
                "rendezvousUri": self.double.https_base + "/rendezvous"}

    def _packed_host(self):
        h = self.double.host
        return socket.inet_pton(socket.AF_INET6 if ":" in h else socket.AF_INET, h)

    # Waiting -------------------------------------------------------------

    def _changed(self):
        ev, self._event = self._event, asyncio.Event()
        ev.set()

    async def _wait(self, timeout):
        ev = self._event
        try:
            await asyncio.wait_for(ev.wait(), timeout)
        except asyncio.TimeoutError:
            pass

    async def _long_poll(self, seconds, done, holdable=True):
        """Waits until done() holds, the time is up or the control releases
        long polls. The control's hold and time cap apply to the holdable
        ones (the polls of listeners and of presence), not to a broker
        request waiting for its completion."""
        loop = asyncio.get_running_loop()
        limit = seconds * 1000
        if holdable and self.poll_max_ms is not None:
            limit = min(limit, self.poll_max_ms)
        deadline = loop.time() + max(limit, 0) / 1000
        released = self.release_count
        while True:
            if self.release_count != released:
                return
            held = holdable and self.hold
            if not held and (done() or loop.time() >= deadline):
                return
            await self._wait(None if held else deadline - loop.time())

    # Presence ------------------------------------------------------------

    def present(self, principal):
        forced = self.forced_presence.get(principal)
        if forced is not None:
            return forced
        lst = self.listeners.get(principal)
        if lst is None:
            return False
        return lst.poll is not None or \
            (time.monotonic() - lst.last_seen) * 1000 < self.presence_grace_ms

    def options(self, principal):
        lst = self.listeners.get(principal)
        uri = self.double.services["rendezvous"]["uris"][0]
        opts = []
        if lst is not None and lst.p2p_offer is not None:
            opts.append({"/type": P2P_OPTION, "rns/rendezvous-uri": uri})
        if lst is not None and lst.relay_offer is not None:
            opts.append({"/type": RELAY_OPTION, "rns/rendezvous-uri": uri})
        return opts

    def _attributes(self, principal):
        return self.attributes.get(principal) or [
            {"/type": USER_DATA, "cnn/principal-display-name": principal,
             "cnn/user-name": principal}]

    # HTTP ----------------------------------------------------------------

    async def handle(self, request, parts, body):
        """Answers /broker/1.6/... and /rendezvous/1.6/...; None for other paths."""
        if len(parts) < 3 or parts[1] != "1.6":
            return None
        service, resource, rest = parts[0], parts[2], parts[3:]
        method = request.method
        route = {
            ("broker", "GET", "connectivity", 1): self._connectivity,
            ("broker", "POST", "connectivity", 0): self._presences,
            ("broker", "POST", "peer-to-peer", 1): self._peer_to_peer,
            ("broker", "POST", "data-relay", 1): self._data_relay,
            ("rendezvous", "POST", "peer", 0): self._peer_poll,
            ("rendezvous", "POST", "turn", 0): self._turn,
            ("broker", "PUT", "audit", 0): self._audit,
            ("rendezvous", "PUT", "audit", 0): self._audit,
        }.get((service, method, resource, len(rest)))
        if route is None:
            return None
        caller = request_principal(request)
        if caller is None:
            return web.Response(status=401)
        doc = None
        if body:
            try:
                doc = bed.decode(body, content_type=request.headers.get("Content-Type"))
            except bed.BedError:
                return web.Response(status=400)
        if method != "GET" and not isinstance(doc, dict):
            return web.Response(status=400)
        try:
            target = decode_principal(rest[0]) if rest else None
        except (ValueError, binascii.Error, UnicodeDecodeError):
            return web.Response(status=400)
        try:
            return await route(request, caller, target, doc)
        except (AttributeError, KeyError, TypeError, ValueError) as e:
            log.info("bad %s request: %s", resource, e)
            return web.Response(status=400)

    async def _connectivity(self, request, caller, target, doc):
        wait = int(request.query.get("wait", "0"))
        await self._long_poll(wait, lambda: self.present(target))
        if not self.present(target):
            return web.Response(status=204)
        return _bed({"cnn/connectivity-options": self.options(target)})

    async def _presences(self, request, caller, target, doc):
        tests = doc["cnn/presence-tests"]
        names = [t["any/name"] for t in tests]

        def differs():
            return any(t.get("cnn/present") != self.present(t["any/name"]) for t in tests)

        await self._long_poll(int(doc.get("any/wait", 0)), differs)
        out = []
        for n in names:
            e = {"any/name": n, "cnn/present": self.present(n)}
            if e["cnn/present"]:
                e["cnn/principal-connectivity"] = {"cnn/connectivity-options": self.options(n)}
            out.append(e)
        return _bed({"cnn/presences": out})

    async def _ask_listener(self, kind, caller, target, request_offer, action):
        """Sends a completion action to the target's poll and waits for its
        completion offer: the offer, or an HTTP status."""
        lst = self.listeners.get(target)
        if lst is None or not self.present(target):
            return 409
        if (lst.p2p_offer if kind == "p2p" else lst.relay_offer) is None:
            return 204
        task = _Task(next(self.ids), kind, target, caller, request_offer)
        self.tasks[task.number] = task
        action["rns/complete-correlation-id"] = task.number
        lst.actions.append(action)
        self._changed()
        try:
            await self._long_poll(self.broker_wait_ms / 1000,
                                  lambda: task.completion is not None or not self.present(target),
                                  holdable=False)
        finally:
            self.tasks.pop(task.number, None)
        if task.completion is not None:
            return task
        return 409 if not self.present(target) else 204

    async def _peer_to_peer(self, request, caller, target, doc):
        offer = doc["rns/offer"]
        if not isinstance(offer, dict):
            raise TypeError("rns/offer is not a map")
        action = {"/type": COMPLETE_OFFER}
        turn = doc.get("rns/complete-offer-v2", {}).get("rns/turn-offer")
        if turn is not None:
            action["rns/turn-offer"] = turn
        task = await self._ask_listener("p2p", caller, target, offer, action)
        if isinstance(task, int):
            return web.Response(status=task)
        done = task.completion
        self._send_action(target, {
            "/type": P2P_CONNECT, "rns/from-principal-name": caller,
            "rns/correlation-id": done["rns/correlation-id"], "rns/offer": offer,
            "any/attributes": self._attributes(caller)})
        answer = {k: done[k] for k in ("rns/shared-secret", "rns/peer-addresses",
                                        "any/application-data") if k in done}
        return _bed({"rns/offer": answer})

    def _address(self, end):
        return {"any/port": self.relay.port, "any/ip-address": self._packed_host(),
                "rly/shared-secret": end.secret, "rly/session-id": end.session_id}

    async def _data_relay(self, request, caller, target, doc):
        app = doc.get("any/application-data")
        task = await self._ask_listener("relay", caller, target, doc,
                                        {"/type": COMPLETE_RELAY_OFFER})
        if isinstance(task, int):
            return web.Response(status=task)
        done = task.completion
        session = self.relay.create_session()
        action = {"/type": RELAY_CONNECT, "rns/from-principal-name": caller,
                  "rns/correlation-id": done["rns/correlation-id"],
                  "rly/channel-end-address": self._address(session.b),
                  "any/attributes": self._attributes(caller)}
        if app is not None:
            action["any/application-data"] = app
        self._send_action(target, action)
        answer = {"cnn/address": self._address(session.a)}
        if "any/application-data" in done:
            answer["any/application-data"] = done["any/application-data"]
        return _bed(answer)

    def _send_action(self, principal, action):
        lst = self.listeners.get(principal)
        if lst is not None:
            lst.actions.append(action)
            self._changed()

    def _take_completions(self, lst):
        for kind, offer in (("p2p", lst.p2p_offer), ("relay", lst.relay_offer)):
            if not isinstance(offer, dict) or offer.get("rns/partial", True):
                continue
            task = self.tasks.get(offer.get("rns/complete-correlation-id"))
            if task is not None and task.kind == kind and task.listener == lst.principal \
                    and task.completion is None and "rns/correlation-id" in offer:
                task.completion = offer

    async def _peer_poll(self, request, caller, target, doc):
        secs = doc["rns/poll-timeout-secs"]
        if not isinstance(secs, int) or isinstance(secs, bool) or secs < 0:
            raise ValueError("bad rns/poll-timeout-secs")
        lst = self.listeners.setdefault(caller, _Listener(caller))
        token = object()
        superseded = lst.poll is not None
        lst.poll = token
        lst.polls += 1
        lst.p2p_offer = doc.get("rns/offer")
        lst.relay_offer = doc.get("rns/data-relay-offer")
        self._take_completions(lst)
        self._changed()
        if superseded:
            log.info("a second listener polls as %s", caller)
        try:
            await self._long_poll(secs, lambda: bool(lst.actions) or lst.poll is not token)
        finally:
            if lst.poll is token:
                lst.poll = None
                lst.last_seen = time.monotonic()
                self._changed()
        if lst.poll is not token and lst.poll is not None:
            return web.Response(status=409)
        answer = {}
        if lst.actions:
            answer["rns/actions"], lst.actions = lst.actions, []
        answer["rns/poll-timeout-secs"] = secs
        body = bed.encode(answer)
        if self.record_answers:
            lst.answers.append(body)
        return web.Response(body=body, content_type=bed.CONTENT_TYPE)

    async def _turn(self, request, caller, target, doc):
        number = doc["rns/complete-correlation-id"]
        task = self.tasks.get(number)
        if task is None or task.kind != "p2p" or task.listener != caller:
            return web.Response(status=409)
        bandwidth = doc.get("stn/transfer-bandwidth")
        cred = self.udp.issue(caller, number, bandwidth)
        answer = {"rns/turn-params": {
            "stn/att-access-token": cred.access_token, "stn/att-username": cred.key_id,
            "stn/mac-key": cred.mac_key, "any/port": self.udp.port,
            "any/ip-address": self._packed_host()}}
        if isinstance(bandwidth, int) and bandwidth >= 0:
            answer["stn/transfer-bandwidth"] = bandwidth
        return _bed(answer)

    async def _audit(self, request, caller, target, doc):
        items = doc["any/parameters"]
        if not isinstance(items, list) or not all(
                isinstance(i, dict) and isinstance(i.get("any/name"), str) for i in items):
            raise ValueError("bad audit event")
        self.audits.append({"service": request.path.split("/")[1], "principal": caller,
                            "destinations": request.headers.get("audit-destinations"),
                            "event": {i["any/name"]: i.get("any/value") for i in items},
                            "status": self.audit_status})
        if self.audit_status != 200:
            return web.Response(status=self.audit_status)
        return _bed({})

    # Control -------------------------------------------------------------

    async def control(self, c):
        """The reply of a control call of this part, or None for other calls."""
        op = c["op"]
        if op == "polls":
            if "hold" in c:
                self.hold = bool(c["hold"])
            if "maxMs" in c:
                self.poll_max_ms = c["maxMs"]
            if "brokerWaitMs" in c:
                self.broker_wait_ms = int(c["brokerWaitMs"])
            if "presenceGraceMs" in c:
                self.presence_grace_ms = int(c["presenceGraceMs"])
            if "recordAnswers" in c:
                self.record_answers = bool(c["recordAnswers"])
                if not self.record_answers:
                    for lst in self.listeners.values():
                        lst.answers = []
            if c.get("release"):
                self.release_count += 1
            self._changed()
            reply = {"listeners": {p: {"polling": lst.poll is not None, "polls": lst.polls,
                                       "queuedActions": len(lst.actions),
                                       "present": self.present(p)}
                                   for p, lst in self.listeners.items()}}
            if c.get("answers"):
                for p, lst in self.listeners.items():
                    reply["listeners"][p]["answers"] = [
                        base64.b64encode(a).decode() for a in lst.answers]
            return reply
        if op == "presence":
            if c.get("present") is None:
                self.forced_presence.pop(c["name"], None)
            else:
                self.forced_presence[c["name"]] = bool(c["present"])
            self._changed()
            return {}
        if op == "principal":
            self.attributes[c["name"]] = bed.from_json(c["attributes"])
            return {}
        if op == "udp":
            return self.udp.control(c)
        if op == "relay":
            return self.relay.control(c)
        if op == "audit":
            if "status" in c:
                self.audit_status = int(c["status"])
            return {"audits": self.audits}
        return None
