import base64
import concurrent.futures
import os
import socket
import tempfile
import time
import unittest

from aioiceturn import astun

import bed
from harness import Running
from peers import CloudPeer, Listener, RelayClient, TurnClient, encode_principal, \
    random_principal

pool = concurrent.futures.ThreadPoolExecutor(8)


class ConnectivityTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.d = Running()
        cls.info = cls.d.info
        cls.work = tempfile.TemporaryDirectory(prefix="clouddouble-peers-")

    @classmethod
    def tearDownClass(cls):
        cls.d.stop()
        cls.work.cleanup()

    def setUp(self):
        self.closing = []

    def tearDown(self):
        for c in reversed(self.closing):
            c()
        self.d.control(op="udp", drop=False, dropCount=0, delayMs=0, lifetime=0,
                       permissionLifetime=0, channelLifetime=0)
        self.d.control(op="relay", drop=False, delayMs=0, refuse=None, joinTimeoutMs=30000,
                       splitFrames=False)
        self.d.control(op="polls", hold=False, release=True, maxMs=None, brokerWaitMs=15000,
                       recordAnswers=False)
        self.d.control(op="audit", status=200)

    def peer(self, name=None):
        return CloudPeer(self.info["package"], self.work.name, name or random_principal(),
                         self.info)

    def listener(self, **kw):
        lst = Listener(self.peer(), **kw)
        lst.start()
        lst.wait_for("its first poll", lambda s: s.peer.principal in
                     self.d.control(op="polls")["listeners"])

        def stop():
            lst.stopping = True
        self.closing.append(stop)
        return lst

    def turn_client(self):
        c = TurnClient("127.0.0.1", self.info["udpPort"])
        self.closing.append(c.close)
        return c

    def udp_peer(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind(("127.0.0.1", 0))
        s.settimeout(5)
        self.closing.append(s.close)
        return s

    def reserved_turn_params(self):
        """The TURN credentials a listener reserves for a caller's request."""
        lst = self.listener()
        params = {}
        lst.on_complete = lambda action, offer: params.update(lst.peer.rendezvous(
            "POST", "turn", {"rns/complete-correlation-id": action[
                "rns/complete-correlation-id"]}).bed()["rns/turn-params"])
        self.peer().broker("POST", "peer-to-peer/" + lst.peer.principal,
                           {"rns/complete-offer-v2": {}, "rns/offer": {}})
        return params

    def stun_params(self):
        c = self.peer()
        return c.discover("stun", self.info["discoveryUri"]).bed()["dsy/status"][
            "stn/stun-params"]

    # STUN -----------------------------------------------------------------

    def test_an_authenticated_binding_gives_the_reflexive_address(self):
        params = self.stun_params()
        self.assertEqual(params["any/port"], self.info["udpPort"])
        c = self.turn_client()
        r = c.binding(params["stn/att-username"], params["stn/password"])
        self.assertEqual(r.message_class, astun.Class.RESPONSE)
        self.assertEqual(r.attributes["XOR-MAPPED-ADDRESS"], c.address())
        self.assertIn("MESSAGE-INTEGRITY", r.attributes)
        for user, password in (("double-user", "wrong"), ("someone", params["stn/password"])):
            with self.subTest(user=user, password=password):
                r = c.binding(user, password)
                self.assertEqual(r.message_class, astun.Class.ERROR)
                self.assertEqual(r.attributes["ERROR-CODE"][0], 401)

    # Broker, rendezvous and TURN ---------------------------------------------

    def test_a_peer_to_peer_request_is_routed_through_the_listeners_polls(self):
        reserved = {}

        def complete(action, offer):
            # The listening side reserves and allocates before it answers.
            r = lst.peer.rendezvous("POST", "turn", {
                "rns/complete-correlation-id": action["rns/complete-correlation-id"],
                "rns/region-name": "region-one", "stn/transfer-bandwidth": 125000})
            reserved["status"] = r.status
            reserved["answer"] = r.bed()

        lst = self.listener(on_complete=complete)
        caller = self.peer("Caller.Name")
        offer = {"rns/peer-addresses": [{"any/port": 5000, "any/ip-address": bytes([10, 0, 0, 1]),
                                         "any/transport": "QRTC2-UDP"}],
                 "rns/shared-secret": b"C" * 16, "any/application-data": b"caller-app"}
        r = caller.broker("POST", "peer-to-peer/" + encode_principal(lst.peer.principal), {
            "rns/complete-offer-v2": {"rns/turn-offer": {"stn/transfer-bandwidth": 125000}},
            "rns/offer": offer, "rns/rendezvous-uri": self.info["rendezvousUri"]})
        self.assertEqual(r.status, 200)
        answer = r.bed()["rns/offer"]
        self.assertEqual(answer["rns/shared-secret"], b"L" * 16)
        self.assertEqual(answer["rns/peer-addresses"][0]["any/port"], 4000)
        self.assertEqual(bed.decode(answer["any/application-data"]), {"any/rfb-psk": b"l" * 16})

        complete_action = lst.action("rendezvous/peer/complete-offer-action")
        self.assertEqual(complete_action["rns/turn-offer"], {"stn/transfer-bandwidth": 125000})
        connect = lst.action("rendezvous/peer/peer-to-peer-connect-action")
        self.assertEqual(connect["rns/from-principal-name"], "Caller.Name")
        self.assertEqual(connect["rns/correlation-id"], 78)
        self.assertEqual(connect["rns/offer"], offer)
        self.assertEqual(connect["any/attributes"][0]["cnn/user-name"], "Caller.Name")
        self.assertEqual(reserved["status"], 200)
        self.assertEqual(reserved["answer"]["stn/transfer-bandwidth"], 125000)
        params = reserved["answer"]["rns/turn-params"]
        self.assertEqual((params["any/port"], params["any/ip-address"]),
                         (self.info["udpPort"], bytes([127, 0, 0, 1])))

        # The reservation held only while the broker request waited.
        r = lst.peer.rendezvous("POST", "turn", {
            "rns/complete-correlation-id": complete_action["rns/complete-correlation-id"]})
        self.assertEqual(r.status, 409)
        self.walk_turn(params)

    def walk_turn(self, params):
        c = self.turn_client()
        r = c.allocate(params)
        self.assertEqual(r.message_class, astun.Class.RESPONSE, r.attributes)
        relayed = r.attributes["XOR-RELAYED-ADDRESS"]
        self.assertEqual(r.attributes["XOR-MAPPED-ADDRESS"], c.address())
        self.assertEqual(r.attributes["LIFETIME"], 600)
        self.assertEqual(c.allocate(params).attributes["ERROR-CODE"][0], 437)

        self.assertEqual(c.refresh().attributes["LIFETIME"], 600)
        peer = self.udp_peer()
        paddr = peer.getsockname()
        self.assertEqual(c.channel_bind(0x4001, paddr).message_class, astun.Class.RESPONSE)
        self.assertEqual(c.channel_bind(0x3FFF, paddr).attributes["ERROR-CODE"][0], 400)

        peer.sendto(b"to the client by channel", relayed)
        self.assertEqual(c.receive_relayed(), ("channel", 0x4001, b"to the client by channel"))
        c.send_channel(0x4001, b"to the peer by channel")
        self.assertEqual(peer.recvfrom(100), (b"to the peer by channel", relayed))

        # Another port of the permitted host has no channel: Data indications.
        other = self.udp_peer()
        other.sendto(b"to the client by indication", relayed)
        self.assertEqual(c.receive_relayed(), ("data", other.getsockname(),
                                               b"to the client by indication"))
        c.send_indication(other.getsockname(), b"to the peer by indication")
        self.assertEqual(other.recvfrom(100), (b"to the peer by indication", relayed))

        self.assertEqual(c.refresh(0).attributes["LIFETIME"], 0)
        self.assertEqual(c.refresh().attributes["ERROR-CODE"][0], 437)

    def test_turn_refuses_what_a_reservation_did_not_grant(self):
        lst = self.listener()
        self.assertEqual(lst.peer.rendezvous("POST", "turn", {
            "rns/complete-correlation-id": 5}).status, 409)
        params = {}

        def complete(action, offer):
            params.update(lst.peer.rendezvous("POST", "turn", {
                "rns/complete-correlation-id": action["rns/complete-correlation-id"]}).bed()[
                "rns/turn-params"])
            # Only the principal that was asked may reserve.
            self.assertEqual(self.peer().rendezvous("POST", "turn", {
                "rns/complete-correlation-id": action["rns/complete-correlation-id"]}).status,
                409)

        lst.on_complete = complete
        r = self.peer().broker("POST", "peer-to-peer/" + lst.peer.principal,
                               {"rns/complete-offer-v2": {}, "rns/offer": {}})
        self.assertEqual(r.status, 200)
        for name, change in (("wrong token", {"stn/att-access-token": b"x" * 32}),
                             ("wrong key", {"stn/mac-key": b"k" * 20}),
                             ("unknown key id", {"stn/att-username": "kid-none"})):
            with self.subTest(name):
                c = self.turn_client()
                r = c.transact(astun.Method.ALLOCATE, [
                    ("REQUESTED-TRANSPORT", 0x11000000),
                    ("ACCESS-TOKEN", change.get("stn/att-access-token",
                                                params["stn/att-access-token"])),
                    ("USERNAME", change.get("stn/att-username", params["stn/att-username"]))])
                self.assertEqual(r.attributes["ERROR-CODE"][0], 401)  # no integrity at all
                r = c.allocate({**params, **change})
                self.assertEqual(r.message_class, astun.Class.ERROR)
                self.assertEqual(r.attributes["ERROR-CODE"][0], 401)

    def test_connectivity_and_presence_follow_the_listeners_polls(self):
        self.d.control(op="polls", maxMs=500)
        lst = self.listener(p2p=False)
        caller = self.peer()
        r = caller.broker("GET", "connectivity/%s?wait=45" % lst.peer.principal)
        self.assertEqual(r.status, 200)
        self.assertEqual(r.bed()["cnn/connectivity-options"], [
            {"/type": "connection-broker/data-relay/connectivity-data-relay",
             "rns/rendezvous-uri": self.info["rendezvousUri"]}])
        absent = random_principal()
        t = time.monotonic()
        self.assertEqual(caller.broker("GET", "connectivity/%s?wait=45" % absent).status, 204)
        self.assertGreaterEqual(time.monotonic() - t, 0.45)
        # Without a peer-to-peer offer there is nothing to complete.
        self.assertEqual(caller.broker("POST", "peer-to-peer/" + lst.peer.principal, {
            "rns/complete-offer-v2": {}, "rns/offer": {}}).status, 204)
        self.assertEqual(caller.broker("POST", "data-relay/" + absent, {
            "rns/complete-offer-v2": {}}).status, 409)

        r = caller.broker("POST", "connectivity", {"any/wait": 30, "cnn/presence-tests": [
            {"any/name": lst.peer.principal, "cnn/present": False}, {"any/name": absent}]})
        got = {p["any/name"]: p for p in r.bed()["cnn/presences"]}
        self.assertTrue(got[lst.peer.principal]["cnn/present"])
        self.assertEqual(len(got[lst.peer.principal]["cnn/principal-connectivity"][
            "cnn/connectivity-options"]), 1)
        self.assertFalse(got[absent]["cnn/present"])

    def test_a_second_listener_of_one_principal_ends_the_first(self):
        name = random_principal()
        first = Listener(self.peer(name), poll_secs=30)
        first.start()
        first.wait_for("its poll", lambda s: name in self.d.control(op="polls")["listeners"])
        second = Listener(self.peer(name), poll_secs=1)
        second.start()
        first.wait_for("a 409", lambda s: 409 in s.statuses)
        second.stopping = True

    def test_held_polls_keep_their_actions_until_released(self):
        lst = self.listener(poll_secs=30, relay=True)
        self.d.control(op="polls", hold=True)
        caller = self.peer()
        reply = pool.submit(caller.broker, "POST", "data-relay/" + lst.peer.principal,
                            {"rns/complete-offer-v2": {}})
        time.sleep(0.5)
        queued = self.d.control(op="polls")["listeners"][lst.peer.principal]
        self.assertEqual(queued["queuedActions"], 1)
        self.assertEqual(lst.actions, [])
        self.d.control(op="polls", hold=False)
        lst.action("rendezvous/peer/complete-data-relay-offer-action")
        self.assertEqual(reply.result(20).status, 200)

    def test_poll_answers_are_kept_only_while_recording(self):
        lst = self.listener(poll_secs=1)

        def kept():
            reply = self.d.control(op="polls", answers=True)["listeners"][lst.peer.principal]
            return [base64.b64decode(a) for a in reply["answers"]]
        lst.wait_for("an answered poll", lambda s: s.bodies)
        self.assertEqual(kept(), [])
        self.d.control(op="polls", recordAnswers=True)
        answers = lst.wait_for("two answers kept", lambda s: len(kept()) >= 2 and kept())
        # Kept as sent.
        with lst.cond:
            for a in answers:
                self.assertIn(a, lst.bodies)
        self.assertEqual(bed.decode(answers[0]), {"rns/poll-timeout-secs": 1})
        self.d.control(op="polls", recordAnswers=False)
        self.assertEqual(kept(), [])

    # Data relay -----------------------------------------------------------

    def relay_pair(self):
        lst = self.listener()
        caller = self.peer()
        r = caller.broker("POST", "data-relay/" + lst.peer.principal, {
            "rns/complete-offer-v2": {}, "rns/rendezvous-uri": self.info["rendezvousUri"],
            "any/application-data": b"caller-rfb-offer"})
        self.assertEqual(r.status, 200)
        answer = r.bed()
        self.assertEqual(bed.decode(answer["any/application-data"]), {"any/rfb-psk": b"r" * 16})
        connect = lst.action("data-relay/channel/data-relay-connect-action")
        self.assertEqual(connect["any/application-data"], b"caller-rfb-offer")
        self.assertEqual(connect["rns/correlation-id"], 78)
        self.assertEqual(connect["rns/from-principal-name"], caller.principal)
        ends = answer["cnn/address"], connect["rly/channel-end-address"]
        self.assertNotEqual(ends[0]["rly/session-id"], ends[1]["rly/session-id"])
        a, b = RelayClient(ends[0]), RelayClient(ends[1])
        self.closing += [a.close, b.close]
        joined = [pool.submit(a.join, keep_alive=True, split=True),
                  pool.submit(b.join, then=b"early")]
        self.assertEqual([j.result(20) for j in joined], [None, None])
        self.assertEqual(a.read(5), b"early")
        return a, b, ends

    def test_two_sides_join_through_the_relay_and_their_bytes_are_spliced(self):
        a, b, ends = self.relay_pair()
        big = os.urandom(300000)
        sent = pool.submit(a.send, big)
        self.assertEqual(b.read(len(big)), big)
        sent.result(10)
        b.send(b"back")
        self.assertEqual(a.read(4), b"back")
        # An end joins once.
        again = RelayClient(ends[0])
        self.closing.append(again.close)
        self.assertEqual(again.join(), 1)
        a.close()
        self.assertTrue(b.at_eof("the end of the other side"))

    def test_a_session_made_by_control_with_frames_split_at_every_byte(self):
        made = self.d.control(op="relay", newSession=True, splitFrames=True)["session"]
        host = bytes(int(x) for x in self.info["host"].split(".")) if "." in self.info["host"] \
            else socket.inet_pton(socket.AF_INET6, self.info["host"].strip("[]"))
        ends = [{"any/port": self.info["relayPort"], "any/ip-address": host,
                 "rly/session-id": bytes.fromhex(made[n]["sessionId"]),
                 "rly/shared-secret": bytes.fromhex(made[n]["secret"])} for n in ("a", "b")]
        a, b = RelayClient(ends[0]), RelayClient(ends[1])
        self.closing += [a.close, b.close]
        # The client reads its frames whole however they arrive.
        joined = [pool.submit(a.join, keep_alive=True), pool.submit(b.join, then=b"first")]
        self.assertEqual([j.result(20) for j in joined], [None, None])
        self.assertEqual(a.read(5), b"first")

    def test_the_relay_refuses_a_wrong_challenge_answer_and_unknown_sessions(self):
        lst = self.listener()
        r = self.peer().broker("POST", "data-relay/" + lst.peer.principal,
                               {"rns/complete-offer-v2": {}})
        end = r.bed()["cnn/address"]
        c = RelayClient(end)
        self.closing.append(c.close)
        self.assertEqual(c.join(answer=b"\0" * 20), 2)
        self.assertTrue(c.at_eof("the close after FAILED"))
        stranger = RelayClient({**end, "rly/session-id": b"no-such-session"})
        self.closing.append(stranger.close)
        self.assertEqual(stranger.join(), 1)

    def test_a_side_whose_peer_never_joins_times_out(self):
        self.d.control(op="relay", joinTimeoutMs=300)
        lst = self.listener()
        r = self.peer().broker("POST", "data-relay/" + lst.peer.principal,
                               {"rns/complete-offer-v2": {}})
        c = RelayClient(r.bed()["cnn/address"])
        self.closing.append(c.close)
        self.assertEqual(c.join(), 3)

    # Faults from the control ---------------------------------------------

    def test_udp_traffic_dropped_delayed_and_cut(self):
        params = self.stun_params()
        user, password = params["stn/att-username"], params["stn/password"]
        c = self.turn_client()
        c.sock.settimeout(0.5)
        self.d.control(op="udp", drop=True)
        with self.assertRaisesRegex(AssertionError, "no datagram"):
            c.binding(user, password)
        self.d.control(op="udp", drop=False, dropCount=1)
        with self.assertRaisesRegex(AssertionError, "no datagram"):
            c.binding(user, password)
        c.sock.settimeout(5)
        self.assertEqual(c.binding(user, password).message_class, astun.Class.RESPONSE)
        self.d.control(op="udp", delayMs=400)
        t = time.monotonic()
        self.assertEqual(c.binding(user, password).message_class, astun.Class.RESPONSE)
        self.assertGreaterEqual(time.monotonic() - t, 0.4)
        self.d.control(op="udp", delayMs=0)

        params = self.reserved_turn_params()
        self.assertEqual(c.allocate(params).message_class, astun.Class.RESPONSE)
        self.assertEqual(self.d.control(op="udp", cut=True)["cut"], 1)
        self.assertEqual(c.refresh().attributes["ERROR-CODE"][0], 437)

    def test_permissions_and_channels_lapse_on_the_doubles_clock(self):
        params = self.reserved_turn_params()
        c = self.turn_client()
        relayed = c.allocate(params).attributes["XOR-RELAYED-ADDRESS"]
        self.closing.append(lambda: self.d.control(op="udp", cut=True))
        peer = self.udp_peer()
        paddr = peer.getsockname()

        def advance(seconds):
            self.d.control(op="udp", advanceSecs=seconds)

        def arrives(text):
            peer.sendto(text, relayed)
            return c.receive_relayed()

        def dropped(text):
            c.sock.settimeout(0.5)
            peer.sendto(text, relayed)
            with self.assertRaisesRegex(AssertionError, "no datagram"):
                c.receive_relayed()
            c.sock.settimeout(5)

        self.assertEqual(c.channel_bind(0x4001, paddr).message_class, astun.Class.RESPONSE)
        advance(299)
        self.assertEqual(arrives(b"at 299 s"), ("channel", 0x4001, b"at 299 s"))
        # The permission lasts 300 s; traffic does not refresh it.
        advance(1)
        dropped(b"at 300 s")
        self.assertIn("permission expired",
                      [e["result"] for e in self.d.control(op="udp")["log"]])
        # A ChannelBind refreshes the binding and the permission, the
        # allocation's Refresh neither.
        self.assertEqual(c.channel_bind(0x4001, paddr).message_class, astun.Class.RESPONSE)
        self.assertEqual(arrives(b"bound again"), ("channel", 0x4001, b"bound again"))
        advance(250)
        self.assertEqual(c.refresh().attributes["LIFETIME"], 600)
        advance(50)
        dropped(b"after a Refresh only")
        # CreatePermission alone: the binding lapses 600 s after the last
        # ChannelBind, and the peer's datagrams come as Data indications.
        self.assertEqual(c.create_permission(paddr).message_class, astun.Class.RESPONSE)
        advance(300)
        self.assertEqual(self.d.control(op="udp")["allocations"][0]["channels"], {})
        self.assertEqual(c.create_permission(paddr).message_class, astun.Class.RESPONSE)
        self.assertEqual(arrives(b"no channel"), ("data", paddr, b"no channel"))
        c.send_channel(0x4001, b"on a lapsed channel")
        deadline = time.monotonic() + 5
        while "no channel 0x4001" not in [e["result"] for e in self.d.control(op="udp")["log"]]:
            self.assertLess(time.monotonic(), deadline,
                            "waited for the double to drop ChannelData on the lapsed channel")
            time.sleep(0.02)
        # The allocation itself ends with its lifetime, on the same clock.
        advance(600)
        self.assertEqual(self.d.control(op="udp")["allocations"], [])

    def test_relay_traffic_dropped_delayed_and_cut(self):
        a, b, _ = self.relay_pair()
        b.sock.settimeout(0.5)
        self.d.control(op="relay", drop=True)
        a.send(b"lost")
        with self.assertRaisesRegex(AssertionError, "sent nothing"):
            b.read(1)
        self.d.control(op="relay", drop=False, delayMs=400)
        b.sock.settimeout(5)
        t = time.monotonic()
        a.send(b"late")
        self.assertEqual(b.read(4), b"late")
        self.assertGreaterEqual(time.monotonic() - t, 0.4)
        self.d.control(op="relay", delayMs=0)
        self.assertEqual(self.d.control(op="relay", cut=True)["cut"], 2)
        self.assertTrue(a.at_eof("the cut"))
        self.assertTrue(b.at_eof("the cut"))

    # Audit ------------------------------------------------------------------

    def test_audit_events_are_stored_or_refused_as_set(self):
        event = {"any/parameters": [{"any/name": "event", "any/value": "conn-success-v1"},
                                    {"any/name": "conn-method", "any/value": "data-relay"}]}
        c = self.peer()
        for service, status in (("rendezvous", 200), ("broker", 503), ("broker", 409)):
            with self.subTest(service=service, status=status):
                self.d.control(op="audit", status=status)
                r = c.call("PUT", "%s/1.6/audit" % self.info[service + "Uri"], event)
                self.assertEqual(r.status, status)
        audits = self.d.control(op="audit")["audits"]
        self.assertEqual(audits[-3]["service"], "rendezvous")
        self.assertEqual(audits[-3]["event"]["conn-method"], "data-relay")
        self.assertEqual(audits[-3]["principal"], c.principal)
        self.assertEqual(c.call("PUT", self.info["brokerUri"] + "/1.6/audit",
                                {"any/parameters": 5}).status, 400)
        self.assertEqual(c.request("PUT", self.info["brokerUri"] + "/1.6/audit",
                                   bed.encode(event)).status, 401)

    def test_malformed_requests_get_400(self):
        c = self.peer()
        cases = [("POST", "broker", "peer-to-peer/x", {"rns/offer": 5}),
                 ("POST", "broker", "peer-to-peer/x", {"rns/complete-offer-v2": 5,
                                                       "rns/offer": {}}),
                 ("POST", "broker", "connectivity", {"cnn/presence-tests": [5]}),
                 ("GET", "broker", "connectivity/x?wait=soon", None),
                 ("GET", "broker", "connectivity/a.b", None),
                 ("POST", "rendezvous", "peer", {"rns/poll-timeout-secs": "30"}),
                 ("POST", "rendezvous", "turn", {}),
                 ("POST", "rendezvous", "peer", [1])]
        for method, service, path, doc in cases:
            with self.subTest(path=path, doc=doc):
                self.assertEqual(c.call(method, "%s/1.6/%s" % (self.info[service + "Uri"], path),
                                        doc).status, 400)
        r = c.request("POST", self.info["rendezvousUri"] + "/1.6/peer", b"\xff\x00",
                      headers=c.auth)
        self.assertEqual(r.status, 400)


if __name__ == "__main__":
    unittest.main()
