"""Writes the generated part of RendezvousPollFuzz's seed corpus: poll
answers in the shapes the cloud double's rendezvous service sends
(tests/clouddouble), with the correlation ids the fuzz target's listener has
pending (1 and 2), for the cases the tests' walks do not reach.

    python3 rendezvous_seeds.py   # from this folder

The "recorded-*" seeds are the double's own answers in the rendezvous and
connector tests against a real listener (whose first correlation id those
tests set to 1), written by the tests and kept once per distinct answer:

    QTM_RECORD_POLL_ANSWERS=DIR hosted_native_integration_tests \
        --gtest_filter='HostedRendezvousTest.*:HostedIoConnectorTest.*'
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "clouddouble"))
import bed  # noqa: E402

USER = {"/type": "connection-broker/common/user-data",
        "cnn/principal-display-name": "viewer-one", "cnn/user-name": "viewer-one"}
PASSJOIN = {"/type": "security/principal/conditions", "scy/conditions": ["passjoin"]}
HOST = {"any/ip-address": bytes([127, 0, 0, 2]), "any/port": 40000, "any/transport": "QRTC2-UDP"}
RELAYED = dict(HOST, **{"rns/relayed": {
    "any/transport": "TURN/UDP",
    "rns/to-address": {"any/ip-address": bytes([127, 0, 0, 1]), "any/port": 50000},
    "rns/via-address": {"any/ip-address": bytes([127, 0, 0, 1]), "any/port": 3478}}})
END = {"any/port": 4000, "any/ip-address": bytes([127, 0, 0, 1]),
       "rly/session-id": bytes(range(16)), "rly/shared-secret": bytes(range(20))}
APP = bed.encode({"rfb/psk": bytes(range(32))})


def answer(*actions):
    out = {}
    if actions:
        out["rns/actions"] = list(actions)
    out["rns/poll-timeout-secs"] = 30
    return out


def p2p_connect(attributes):
    return {"/type": "rendezvous/peer/peer-to-peer-connect-action",
            "rns/from-principal-name": "viewer-one", "rns/correlation-id": 1,
            "rns/offer": {"rns/shared-secret": bytes(range(16)),
                          "rns/peer-addresses": [HOST, RELAYED], "any/application-data": APP},
            "any/attributes": attributes}


def relay_connect(app):
    return {"/type": "data-relay/channel/data-relay-connect-action",
            "rns/from-principal-name": "viewer-one", "rns/correlation-id": 2,
            "rly/channel-end-address": END, "any/application-data": app,
            "any/attributes": [USER]}


SEEDS = {
    "keep_alive": answer(),
    "complete_offer_turn": answer({"/type": "rendezvous/peer/complete-offer-action",
                                   "rns/complete-correlation-id": 1001,
                                   "rns/turn-offer": {"stn/transfer-bandwidth": 1000000}}),
    "complete_relay": answer({"/type": "rendezvous/peer/complete-data-relay-offer-action",
                              "rns/complete-correlation-id": 1002}),
    "p2p_connect": answer(p2p_connect([USER])),
    "p2p_connect_passjoin": answer(p2p_connect([USER, PASSJOIN])),
    "relay_connect": answer(relay_connect(APP)),
    "relay_connect_hash": answer(relay_connect(bed.encode(
        {"any/peer-to-peer-secret-hash": bytes(range(16))}))),
    "both_connects": answer(p2p_connect([]), relay_connect(APP)),
    "refresh": answer({"/type": "rendezvous/peer/refresh-rendezvous-action"}),
}

if __name__ == "__main__":
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "RendezvousPollFuzz")
    os.makedirs(here, exist_ok=True)
    for name, value in SEEDS.items():
        with open(os.path.join(here, name), "wb") as f:
            f.write(bed.encode(value))
