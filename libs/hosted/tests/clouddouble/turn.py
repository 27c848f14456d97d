"""The cloud's STUN and TURN server on one UDP port: authenticated Binding
(the discovery's "stn/att-username" and "stn/password"), and TURN Allocate,
Refresh, ChannelBind and CreatePermission authenticated by the access token,
key id and MAC key of a TURN reservation, with ChannelData, Send and Data
indications relayed through one UDP socket per allocation. Permissions last
300 s and channel bindings 600 s (RFC 8656), on a clock the control can move
on, so that a test sees them lapse without waiting minutes."""
import asyncio
import hmac
import logging
import os
import socket
import time

import stun

log = logging.getLogger("turn")

DEFAULT_LIFETIME = 600
MAX_LIFETIME = 3600
PERMISSION_LIFETIME = 300
CHANNEL_LIFETIME = 600
UDP_PROTOCOL = 17


class Credential:
    """What a TURN reservation handed out (RFC 7635 style)."""

    def __init__(self, principal, correlation_id, bandwidth):
        self.key_id = "kid-" + os.urandom(8).hex()
        self.access_token = os.urandom(32)
        self.mac_key = os.urandom(20)
        self.principal = principal
        self.correlation_id = correlation_id
        self.bandwidth = bandwidth


class _Endpoint(asyncio.DatagramProtocol):
    def __init__(self, receive):
        self.receive = receive
        self.transport = None

    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, addr):
        self.receive(data, addr[:2])

    def error_received(self, exc):
        log.info("UDP error: %s", exc)


class Allocation:
    def __init__(self, service, client, cred, request_id):
        self.service = service
        self.client = client
        self.cred = cred
        self.request_id = request_id
        self.response = None
        self.endpoint = None
        self.relayed = None
        self.lifetime = 0
        self.expires = None  # the timer that checks expires_at
        self.expires_at = 0.0
        self.channels = {}  # number -> ((host, port), expiry)
        self.by_peer = {}  # (host, port) -> number
        self.permissions = {}  # peer host -> expiry
        self.received = []  # what peers sent, for the control call

    async def open(self, host):
        loop = asyncio.get_running_loop()
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        transport, self.endpoint = await loop.create_datagram_endpoint(
            lambda: _Endpoint(self._from_peer), local_addr=(host, 0), family=family)
        self.relayed = transport.get_extra_info("sockname")[:2]

    def set_lifetime(self, seconds):
        self.lifetime = seconds
        self.expires_at = self.service.now() + seconds
        self.check_expiry()

    def check_expiry(self):
        """Ends the allocation when its time is over, else checks again when
        it should be (the service's clock may be moved on meanwhile)."""
        if self.expires:
            self.expires.cancel()
            self.expires = None
        left = self.expires_at - self.service.now()
        if left <= 0:
            self.service.note("allocation", self.client, "expired")
            self.close()
            return
        self.expires = asyncio.get_running_loop().call_later(left, self.check_expiry)

    def permit(self, host):
        self.permissions[host] = self.service.now() + self.service.permission_lifetime

    def bind(self, number, peer):
        self.channels[number] = (peer, self.service.now() + self.service.channel_lifetime)
        self.by_peer[peer] = number
        self.permit(peer[0])

    def permitted(self, peer):
        """Whether the peer's host has a permission that has not lapsed; one
        that has is removed."""
        expiry = self.permissions.get(peer[0])
        if expiry is None:
            self.service.note("relay", peer, "no permission")
            return False
        if self.service.now() >= expiry:
            del self.permissions[peer[0]]
            self.service.note("relay", peer, "permission expired")
            return False
        return True

    def channel(self, number):
        """The peer of a channel that is bound, or None; a binding that has
        lapsed is removed."""
        bound = self.channels.get(number)
        if bound is None:
            return None
        peer, expiry = bound
        if self.service.now() >= expiry:
            del self.channels[number]
            self.by_peer.pop(peer, None)
            self.service.note("ChannelData", self.client, "channel %#x expired" % number)
            return None
        return peer

    def live(self):
        """Drops the permissions and bindings whose time is over."""
        now = self.service.now()
        for host in [h for h, e in self.permissions.items() if now >= e]:
            del self.permissions[host]
        for number in [n for n, (p, e) in self.channels.items() if now >= e]:
            self.by_peer.pop(self.channels.pop(number)[0], None)

    def close(self):
        if self.expires:
            self.expires.cancel()
            self.expires = None
        if self.endpoint and self.endpoint.transport:
            self.endpoint.transport.close()
        self.service.allocations.pop(self.client, None)

    def _from_peer(self, data, peer):
        self.service.gate(self._relay_in, data, peer)

    def _relay_in(self, data, peer):
        if not self.permitted(peer):
            return
        number = self.by_peer.get(peer)
        if number is not None and self.channel(number) is not None:
            out = stun.encode_channel_data(number, data)
        else:
            out = stun.encode(stun.Message(stun.DATA_METHOD, stun.INDICATION, os.urandom(12),
                                           [(stun.XOR_PEER_ADDRESS, peer), (stun.DATA, data)]))
        self.service.send(out, self.client)

    def to_peer(self, data, peer):
        if not self.permitted(peer):
            return
        self.endpoint.transport.sendto(data, peer)

    def describe(self):
        now = self.service.now()
        return {"client": list(self.client), "relayed": list(self.relayed),
                "keyId": self.cred.key_id, "lifetime": self.lifetime,
                "channels": {str(n): list(p) for n, (p, e) in self.channels.items() if now < e},
                "permissions": sorted(h for h, e in self.permissions.items() if now < e)}


class UdpService:
    def __init__(self, host, stun_user, stun_password):
        self.host = host
        self.stun_user = stun_user.encode()
        self.stun_password = stun_password.encode()
        self.credentials = {}
        self.allocations = {}
        self.endpoint = None
        self.port = 0
        self.log = []
        self.lifetime = DEFAULT_LIFETIME
        self.permission_lifetime = PERMISSION_LIFETIME
        self.channel_lifetime = CHANNEL_LIFETIME
        # Seconds the control moved the clock of lifetimes on.
        self.clock_offset = 0.0
        # Traffic faults set by the control: every datagram that reaches the
        # server port or a relayed address is dropped, counted down or delayed.
        self.drop = False
        self.drop_count = 0
        self.delay_ms = 0

    async def start(self, port):
        loop = asyncio.get_running_loop()
        family = socket.AF_INET6 if ":" in self.host else socket.AF_INET
        transport, self.endpoint = await loop.create_datagram_endpoint(
            lambda: _Endpoint(self._received), local_addr=(self.host, port), family=family)
        self.port = transport.get_extra_info("sockname")[1]

    def stop(self):
        for a in list(self.allocations.values()):
            a.close()
        if self.endpoint and self.endpoint.transport:
            self.endpoint.transport.close()

    def now(self):
        return time.monotonic() + self.clock_offset

    def advance(self, seconds):
        self.clock_offset += seconds
        for a in list(self.allocations.values()):
            a.check_expiry()

    def issue(self, principal, correlation_id, bandwidth):
        cred = Credential(principal, correlation_id, bandwidth)
        self.credentials[cred.key_id] = cred
        return cred

    def cut(self):
        """Every allocation ends at once; later requests on them get 437."""
        n = len(self.allocations)
        for a in list(self.allocations.values()):
            a.close()
        return n

    def note(self, what, addr, result):
        self.log.append({"timeMs": int(time.time() * 1000), "what": what,
                         "from": list(addr), "result": result})

    def gate(self, fn, data, addr):
        if self.drop:
            self.note("dropped", addr, "drop")
            return
        if self.drop_count > 0:
            self.drop_count -= 1
            self.note("dropped", addr, "dropCount")
            return
        if self.delay_ms > 0:
            asyncio.get_running_loop().call_later(self.delay_ms / 1000, fn, data, addr)
        else:
            fn(data, addr)

    def send(self, data, addr):
        if self.endpoint and self.endpoint.transport:
            self.endpoint.transport.sendto(data, addr)

    # Server port ---------------------------------------------------------

    def _received(self, data, addr):
        self.gate(self._handle, data, addr)

    def _handle(self, data, addr):
        if stun.is_channel_data(data):
            a = self.allocations.get(addr)
            try:
                number, payload = stun.decode_channel_data(data)
            except stun.StunError as e:
                self.note("ChannelData", addr, str(e))
                return
            peer = a.channel(number) if a else None
            if peer is None:
                self.note("ChannelData", addr, "no channel %#x" % number)
                return
            a.to_peer(payload, peer)
            return
        try:
            msg = stun.decode(data)
        except stun.StunError as e:
            self.note("datagram", addr, "malformed: %s" % e)
            return
        if msg.clazz == stun.INDICATION:
            if msg.method == stun.SEND:
                self._send_indication(msg, addr)
            return
        if msg.clazz != stun.REQUEST:
            return
        handler = {stun.BINDING: self._binding, stun.ALLOCATE: self._allocate,
                   stun.REFRESH: self._refresh, stun.CHANNEL_BIND: self._channel_bind,
                   stun.CREATE_PERMISSION: self._create_permission}.get(msg.method)
        if handler is None:
            self._error(msg, addr, 400, "Bad Request")
            return
        asyncio.ensure_future(handler(data, msg, addr))

    def _error(self, msg, addr, code, reason, key=None, extra=()):
        self.note(_METHOD_NAMES.get(msg.method, "%#x" % msg.method), addr,
                  "%d %s" % (code, reason))
        self.send(stun.encode(stun.Message(msg.method, stun.ERROR, msg.transaction_id,
                                           [(stun.ERROR_CODE, (code, reason)), *extra]), key),
                  addr)

    def _success(self, msg, addr, attrs, key):
        self.note(_METHOD_NAMES[msg.method], addr, "ok")
        out = stun.encode(stun.Message(msg.method, stun.SUCCESS, msg.transaction_id, attrs), key)
        self.send(out, addr)
        return out

    def _unknown(self, msg, known):
        return [t for t in msg.types() if t < 0x8000 and t not in known]

    async def _binding(self, data, msg, addr):
        checked = stun.decode(data, self.stun_password)
        if msg.get(stun.USERNAME) != self.stun_user or checked.integrity is not True:
            self._error(msg, addr, 401, "Unauthorized")
            return
        self._success(msg, addr, [(stun.XOR_MAPPED_ADDRESS, addr)], self.stun_password)

    def _authenticate(self, data, msg, addr, known):
        """The reservation's credential when the request proves it, else None
        (an error response has gone out)."""
        unknown = self._unknown(msg, known)
        if unknown:
            self._error(msg, addr, 420, "Unknown Attribute", extra=[(stun.UNKNOWN_ATTRIBUTES,
                                                                     unknown)])
            return None
        user = msg.get(stun.USERNAME)
        cred = self.credentials.get(user.decode("utf-8", "replace")) if user else None
        token = msg.get(stun.ACCESS_TOKEN)
        if cred is None or token is None or not hmac.compare_digest(token, cred.access_token) \
                or stun.decode(data, cred.mac_key).integrity is not True:
            self._error(msg, addr, 401, "Unauthorized")
            return None
        return cred

    async def _allocate(self, data, msg, addr):
        cred = self._authenticate(data, msg, addr, {
            stun.REQUESTED_TRANSPORT, stun.USERNAME, stun.ACCESS_TOKEN, stun.MESSAGE_INTEGRITY,
            stun.LIFETIME, stun.DONT_FRAGMENT})
        if cred is None:
            return
        a = self.allocations.get(addr)
        if a is not None:
            if a.request_id == msg.transaction_id:
                if a.response:  # a retransmission; none yet while the first is served
                    self.send(a.response, addr)
            else:
                self._error(msg, addr, 437, "Allocation Mismatch", cred.mac_key)
            return
        if msg.get(stun.REQUESTED_TRANSPORT) is None:
            self._error(msg, addr, 400, "Bad Request", cred.mac_key)
            return
        if msg.get(stun.REQUESTED_TRANSPORT) != UDP_PROTOCOL:
            self._error(msg, addr, 442, "Unsupported Transport Protocol", cred.mac_key)
            return
        a = Allocation(self, addr, cred, msg.transaction_id)
        self.allocations[addr] = a
        await a.open(self.host)
        lifetime = min(msg.get(stun.LIFETIME, self.lifetime), MAX_LIFETIME, self.lifetime) \
            if msg.has(stun.LIFETIME) else self.lifetime
        a.set_lifetime(lifetime)
        a.response = self._success(msg, addr, [
            (stun.XOR_RELAYED_ADDRESS, a.relayed), (stun.XOR_MAPPED_ADDRESS, addr),
            (stun.LIFETIME, lifetime)], cred.mac_key)

    def _allocation(self, data, msg, addr, known):
        cred = self._authenticate(data, msg, addr, known)
        if cred is None:
            return None
        a = self.allocations.get(addr)
        if a is None:
            self._error(msg, addr, 437, "Allocation Mismatch", cred.mac_key)
            return None
        if a.cred is not cred:
            self._error(msg, addr, 441, "Wrong Credentials", cred.mac_key)
            return None
        return a

    async def _refresh(self, data, msg, addr):
        a = self._allocation(data, msg, addr, {stun.USERNAME, stun.ACCESS_TOKEN,
                                               stun.MESSAGE_INTEGRITY, stun.LIFETIME})
        if a is None:
            return
        asked = msg.get(stun.LIFETIME)
        key = a.cred.mac_key
        if asked == 0:
            a.close()
            self._success(msg, addr, [(stun.LIFETIME, 0)], key)
            return
        lifetime = self.lifetime if asked is None else min(asked, MAX_LIFETIME, self.lifetime)
        a.set_lifetime(lifetime)
        self._success(msg, addr, [(stun.LIFETIME, lifetime)], key)

    async def _channel_bind(self, data, msg, addr):
        a = self._allocation(data, msg, addr, {
            stun.CHANNEL_NUMBER, stun.XOR_PEER_ADDRESS, stun.USERNAME, stun.ACCESS_TOKEN,
            stun.MESSAGE_INTEGRITY})
        if a is None:
            return
        key = a.cred.mac_key
        number, peer = msg.get(stun.CHANNEL_NUMBER), msg.get(stun.XOR_PEER_ADDRESS)
        a.live()
        if number is None or peer is None or not 0x4000 <= number <= 0x7FFE or \
                a.channels.get(number, (peer, 0))[0] != peer or \
                a.by_peer.get(peer, number) != number:
            self._error(msg, addr, 400, "Bad Request", key)
            return
        if (":" in peer[0]) != (":" in a.relayed[0]):
            self._error(msg, addr, 443, "Peer Address Family Mismatch", key)
            return
        a.bind(number, peer)
        self._success(msg, addr, [], key)

    async def _create_permission(self, data, msg, addr):
        a = self._allocation(data, msg, addr, {stun.XOR_PEER_ADDRESS, stun.USERNAME,
                                               stun.ACCESS_TOKEN, stun.MESSAGE_INTEGRITY})
        if a is None:
            return
        peers = [v for t, v in msg.attrs if t == stun.XOR_PEER_ADDRESS]
        if not peers:
            self._error(msg, addr, 400, "Bad Request", a.cred.mac_key)
            return
        for p in peers:
            a.permit(p[0])
        self._success(msg, addr, [], a.cred.mac_key)

    def _send_indication(self, msg, addr):
        a = self.allocations.get(addr)
        peer, payload = msg.get(stun.XOR_PEER_ADDRESS), msg.get(stun.DATA)
        if a is None or peer is None or payload is None:
            self.note("Send", addr, "dropped")
            return
        a.to_peer(payload, peer)

    # Control ------------------------------------------------------------

    def control(self, c):
        if "drop" in c:
            self.drop = bool(c["drop"])
        if "dropCount" in c:
            self.drop_count = int(c["dropCount"])
        if "delayMs" in c:
            self.delay_ms = int(c["delayMs"])
        if "lifetime" in c:
            self.lifetime = int(c["lifetime"]) if c["lifetime"] else DEFAULT_LIFETIME
        if "permissionLifetime" in c:
            self.permission_lifetime = int(c["permissionLifetime"] or PERMISSION_LIFETIME)
        if "channelLifetime" in c:
            self.channel_lifetime = int(c["channelLifetime"] or CHANNEL_LIFETIME)
        if c.get("advanceSecs"):
            self.advance(float(c["advanceSecs"]))
        reply = {}
        if c.get("cut"):
            reply["cut"] = self.cut()
        reply["allocations"] = [a.describe() for a in self.allocations.values()]
        reply["log"] = self.log[-200:]
        return reply


_METHOD_NAMES = {stun.BINDING: "Binding", stun.ALLOCATE: "Allocate", stun.REFRESH: "Refresh",
                 stun.CHANNEL_BIND: "ChannelBind", stun.CREATE_PERMISSION: "CreatePermission"}
