"""Two cloud peers meet through a running double, from its ready.json:

  python3 meet.py DIR/ready.json

a reflexive address from STUN, a listener that keeps a rendezvous poll, a
caller whose peer-to-peer request the listener completes with a TURN
reservation and a relayed address, then a data-relay request and bytes
both ways through the relay. Prints each step and exits non-zero at the
first failure."""
import concurrent.futures
import json
import sys
import tempfile

from aioiceturn import astun
from peers import CloudPeer, Listener, RelayClient, TurnClient


def meet(info):
    with tempfile.TemporaryDirectory(prefix="clouddouble-meet-") as work, \
            concurrent.futures.ThreadPoolExecutor(2) as pool:
        caller = CloudPeer(info["package"], work, "caller", info)
        stun = caller.discover("stun", info["discoveryUri"]).bed()["dsy/status"][
            "stn/stun-params"]
        udp = TurnClient(info["host"], stun["any/port"])
        r = udp.binding(stun["stn/att-username"], stun["stn/password"])
        assert r.message_class == astun.Class.RESPONSE, r
        print("stun: reflexive address", r.attributes["XOR-MAPPED-ADDRESS"])

        turn = {}
        lst = Listener(CloudPeer(info["package"], work, "listener", info), poll_secs=5)

        def complete(action, offer):
            turn.update(lst.peer.rendezvous("POST", "turn", {
                "rns/complete-correlation-id": action["rns/complete-correlation-id"]}).bed()[
                "rns/turn-params"])
            a = udp.allocate(turn)
            assert a.message_class == astun.Class.RESPONSE, a
            turn["relayed"] = a.attributes["XOR-RELAYED-ADDRESS"]

        lst.on_complete = complete
        lst.start()
        lst.wait_for("its presence", lambda s: caller.broker("POST", "connectivity", {
            "cnn/presence-tests": [{"any/name": "listener"}]}).bed()["cnn/presences"][0][
            "cnn/present"])
        r = caller.broker("POST", "peer-to-peer/listener", {
            "rns/complete-offer-v2": {"rns/turn-offer": {}}, "rns/offer": {}})
        assert r.status == 200, "peer-to-peer answered %d" % r.status
        lst.action("rendezvous/peer/peer-to-peer-connect-action")
        print("turn: relayed address", turn["relayed"])

        r = caller.broker("POST", "data-relay/listener", {"rns/complete-offer-v2": {}})
        assert r.status == 200, "data-relay answered %d" % r.status
        connect = lst.action("data-relay/channel/data-relay-connect-action")
        a = RelayClient(r.bed()["cnn/address"])
        b = RelayClient(connect["rly/channel-end-address"])
        joins = [pool.submit(a.join), pool.submit(b.join)]
        assert [j.result(20) for j in joins] == [None, None], "a side did not join the relay"
        a.send(b"ping")
        b.send(b"pong")
        assert (b.read(4), a.read(4)) == (b"ping", b"pong"), "bytes were not spliced"
        print("relay: bytes exchanged")
        lst.stopping = True
        for c in (a, b, udp):
            c.close()


if __name__ == "__main__":
    with open(sys.argv[1]) as f:
        meet(json.load(f))
