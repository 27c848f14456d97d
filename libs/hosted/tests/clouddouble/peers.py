"""Test clients of the connectivity services, written from the protocol's
description: a STUN/TURN client over python3-aioice's STUN codec (with the
DATA and ACCESS-TOKEN attributes it lacks added), a data-relay client, and
a listener and a caller of the broker and rendezvous services. Blocking,
with time-outs that say what they waited for."""
import base64
import hashlib
import os
import socket
import struct
import threading
import time
from collections import OrderedDict

import bed
from aioiceturn import astun
from client import Client

UDP = 0x11000000  # REQUESTED-TRANSPORT: protocol 17, then three zero bytes


class TurnClient:
    """One UDP socket talking to the double's STUN/TURN port."""

    def __init__(self, host, port, timeout=5):
        self.server = (host, port)
        self.sock = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET,
                                  socket.SOCK_DGRAM)
        self.sock.bind((host, 0))
        self.sock.settimeout(timeout)
        self.key = None
        self.creds = None
        self.pending = []  # datagrams that were not the awaited answer

    def close(self):
        self.sock.close()

    def address(self):
        return self.sock.getsockname()[:2]

    def receive(self, what):
        if self.pending:
            return self.pending.pop(0)
        try:
            return self.sock.recvfrom(2048)[0]
        except socket.timeout:
            raise AssertionError("no datagram from the double's UDP port while waiting for " +
                                 what) from None

    def transact(self, method, attrs, key=None, expect_silence=False):
        msg = astun.Message(method, astun.Class.REQUEST, attributes=OrderedDict(attrs))
        if key is not None:
            msg.add_message_integrity(key)
        self.sock.sendto(bytes(msg), self.server)
        if expect_silence:
            return None
        while True:
            data = self.receive("the answer to %s" % method.name)
            if data[0] >= 0x40:
                self.pending.append(data)
                continue
            answer = astun.parse_message(data, integrity_key=key)
            if answer.transaction_id == msg.transaction_id:
                return answer
            self.pending.append(data)

    def binding(self, user, password):
        return self.transact(astun.Method.BINDING, [("USERNAME", user)], password.encode())

    def allocate(self, params):
        self.creds = params
        self.key = params["stn/mac-key"]
        return self.transact(astun.Method.ALLOCATE, self._auth([("REQUESTED-TRANSPORT", UDP),
                                                                ("SOFTWARE", "peers.py")]),
                             self.key)

    def _auth(self, attrs):
        return attrs + [("ACCESS-TOKEN", self.creds["stn/att-access-token"]),
                        ("USERNAME", self.creds["stn/att-username"])]

    def refresh(self, lifetime=None):
        attrs = [("LIFETIME", lifetime)] if lifetime is not None else []
        return self.transact(astun.Method.REFRESH, self._auth(attrs), self.key)

    def channel_bind(self, number, peer):
        return self.transact(astun.Method.CHANNEL_BIND, self._auth(
            [("CHANNEL-NUMBER", number), ("XOR-PEER-ADDRESS", peer)]), self.key)

    def create_permission(self, peer):
        return self.transact(astun.Method.CREATE_PERMISSION,
                             self._auth([("XOR-PEER-ADDRESS", peer)]), self.key)

    def send_channel(self, number, payload):
        self.sock.sendto(struct.pack("!HH", number, len(payload)) + payload, self.server)

    def send_indication(self, peer, payload):
        msg = astun.Message(astun.Method.SEND, astun.Class.INDICATION,
                            attributes=OrderedDict([("XOR-PEER-ADDRESS", peer),
                                                    ("DATA", payload)]))
        self.sock.sendto(bytes(msg), self.server)

    def receive_relayed(self):
        """("channel", number, payload) or ("data", peer, payload)."""
        data = self.receive("relayed data")
        if 0x40 <= data[0] <= 0x7F:
            number, length = struct.unpack_from("!HH", data)
            return "channel", number, data[4:4 + length]
        msg = astun.parse_message(data)
        assert msg.message_method == astun.Method.DATA, msg
        assert msg.message_class == astun.Class.INDICATION, msg
        return "data", msg.attributes["XOR-PEER-ADDRESS"], msg.attributes["DATA"]


# Data relay -----------------------------------------------------------------

GREETING = b"TESSALY DATA-RLY"


def relay_frame(kind, payload=b""):
    return bytes((kind, 0, len(payload))) + payload


class RelayClient:
    """One side of a data-relay session; join() ends after START_TRANSFER_ACK
    (or with the FAILED reason)."""

    def __init__(self, address, timeout=10):
        host = socket.inet_ntop(socket.AF_INET6 if len(address["any/ip-address"]) == 16
                                else socket.AF_INET, address["any/ip-address"])
        self.sock = socket.create_connection((host, address["any/port"]), timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.session_id = address["rly/session-id"]
        self.secret = address["rly/shared-secret"]
        self.buffer = b""
        self.split = False

    def _read(self, n, what):
        while len(self.buffer) < n:
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                raise AssertionError("the relay sent nothing while waiting for " + what) from None
            if not chunk:
                raise EOFError("the relay closed while waiting for " + what)
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def _send(self, data):
        if not self.split:
            self.sock.sendall(data)
            return
        # One byte a write, with a pause: the relay reads it in pieces.
        for i in range(len(data)):
            self.sock.sendall(data[i:i + 1])
            time.sleep(0.002)

    def frame(self, what):
        kind, version, length = self._read(3, what)
        assert version == 0
        return kind, self._read(length, what)

    def join(self, answer=None, keep_alive=False, split=False, then=b""):
        """None once transfer starts, else the FAILED reason. With `split`
        the handshake goes out one byte at a time; `then` follows
        START_TRANSFER_ACK in the same write."""
        self.split = split
        self._send(GREETING + relay_frame(0, self.session_id))
        kind, challenge = self.frame("CHALLENGE")
        if kind == 128:
            return challenge[0]
        assert kind == 129 and len(challenge) >= 10, (kind, challenge)
        if keep_alive:
            self._send(relay_frame(2))
            assert self.frame("KEEP_ALIVE_ACK") == (130, b"")
        digest = answer or hashlib.sha1(self.secret + self.session_id + challenge).digest()
        self._send(relay_frame(1, digest))
        kind, payload = self.frame("START_TRANSFER")
        if kind == 128:
            return payload[0]
        assert (kind, payload) == (131, b""), (kind, payload)
        self._send(relay_frame(3) + then)
        return None

    def send(self, data):
        self.sock.sendall(data)

    def read(self, n, what="spliced bytes"):
        return self._read(n, what)

    def at_eof(self, what):
        try:
            self._read(1, what)
        except (EOFError, ConnectionResetError):
            return True
        return False

    def close(self):
        self.sock.close()


# Broker and rendezvous -------------------------------------------------------

def encode_principal(name):
    if name.isascii() and name.isalnum():
        return name
    return "_" + base64.urlsafe_b64encode(name.encode()).rstrip(b"=").decode()


class CloudPeer(Client):
    """A principal of the cloud service with Basic credentials."""

    def __init__(self, package_path, workdir, principal, info):
        super().__init__(package_path, workdir)
        self.principal = principal
        self.info = info
        self.auth = {"Authorization": "Basic " + base64.b64encode(
            ("%s:secret" % principal).encode()).decode()}

    def call(self, method, url, doc=None, timeout=30):
        body = bed.encode(doc) if doc is not None else b""
        return self.request(method, url, body, headers=self.auth, timeout=timeout)

    def broker(self, method, path, doc=None, **kw):
        return self.call(method, "%s/1.6/%s" % (self.info["brokerUri"], path), doc, **kw)

    def rendezvous(self, method, path, doc=None, **kw):
        return self.call(method, "%s/1.6/%s" % (self.info["rendezvousUri"], path), doc, **kw)


class Listener(threading.Thread):
    """Keeps a rendezvous poll open as the rendezvous listener does, answering
    completion actions with a completion offer in its next poll and keeping
    the connect actions it receives."""

    def __init__(self, peer, poll_secs=30, p2p=True, relay=True, on_complete=None):
        super().__init__(daemon=True)
        self.peer = peer
        self.poll_secs = poll_secs
        self.p2p, self.relay = p2p, relay
        self.on_complete = on_complete or (lambda action, offer: None)
        self.p2p_offer = {"rns/partial": True, "rns/peer-addresses": []}
        self.relay_offer = {"rns/partial": True}
        self.actions = []
        self.statuses = []
        self.bodies = []  # of the answered polls, as sent
        self.next_id = 77
        self.stopping = False
        self.cond = threading.Condition()

    def body(self):
        doc = {}
        if self.p2p:
            doc["rns/offer"], self.p2p_offer = self.p2p_offer, {"rns/partial": True,
                                                                "rns/peer-addresses": []}
        if self.relay:
            doc["rns/data-relay-offer"], self.relay_offer = self.relay_offer, {"rns/partial": True}
        doc["rns/poll-timeout-secs"] = self.poll_secs
        return doc

    def run(self):
        while not self.stopping:
            try:
                r = self.peer.rendezvous("POST", "peer", self.body(), timeout=self.poll_secs + 30)
            except OSError:
                if self.stopping:
                    return  # the double went first
                raise
            with self.cond:
                self.statuses.append(r.status)
                if r.status == 200:
                    self.bodies.append(r.body)
                self.cond.notify_all()
            if r.status != 200:
                return
            for a in r.bed().get("rns/actions", []):
                with self.cond:
                    self.actions.append(a)
                    self.cond.notify_all()
                if a["/type"] == "rendezvous/peer/complete-offer-action":
                    self.next_id += 1
                    offer = {"rns/partial": False, "rns/correlation-id": self.next_id,
                             "rns/complete-correlation-id": a["rns/complete-correlation-id"],
                             "rns/peer-addresses": [{"any/port": 4000,
                                                     "any/ip-address": bytes([10, 0, 0, 9]),
                                                     "any/transport": "QRTC2-UDP"}],
                             "rns/shared-secret": b"L" * 16,
                             "any/application-data": bed.encode({"any/rfb-psk": b"l" * 16})}
                    self.on_complete(a, offer)
                    self.p2p_offer = offer
                elif a["/type"] == "rendezvous/peer/complete-data-relay-offer-action":
                    self.next_id += 1
                    self.relay_offer = {
                        "rns/partial": False, "rns/correlation-id": self.next_id,
                        "rns/complete-correlation-id": a["rns/complete-correlation-id"],
                        "any/application-data": bed.encode({"any/rfb-psk": b"r" * 16}),
                        "rns/transient": True}

    def wait_for(self, what, test, timeout=20):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                found = test(self)
                if found:
                    return found
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("the listener waited %d s for %s; actions %r, statuses %r"
                                         % (timeout, what, self.actions, self.statuses))
                # Some tests look at the double, which does not notify.
                self.cond.wait(min(left, 0.05))

    def action(self, kind, timeout=20):
        return self.wait_for("an action " + kind, lambda s: next(
            (a for a in s.actions if a["/type"] == kind), None), timeout)


def random_principal():
    return "p" + os.urandom(6).hex()
