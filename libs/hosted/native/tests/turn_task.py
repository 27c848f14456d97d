"""Holds a TURN reservation open for a C++ test, through a running cloud
double:

  python3 turn_task.py CLOUDDOUBLE_DIR DIR/ready.json LISTENER DONE_FILE

LISTENER (the test's own principal) keeps a rendezvous poll; a caller asks
it for a peer-to-peer connection with a TURN offer. The completion action's
correlation id is printed on a line of its own, and the listener holds its
completion offer (so the broker request waits, and the reservation stays
possible) until DONE_FILE exists. Then "done STATUS" with the broker's
answer."""
import json
import os
import sys
import tempfile
import time

sys.path.insert(0, sys.argv[1])

from peers import CloudPeer, Listener, encode_principal  # noqa: E402


def main(ready, listener, done):
    with open(ready) as f:
        info = json.load(f)
    with tempfile.TemporaryDirectory(prefix="turn-task-") as work:
        lst = Listener(CloudPeer(info["package"], work, listener, info), poll_secs=5)

        def complete(action, offer):
            print(action["rns/complete-correlation-id"], flush=True)
            deadline = time.monotonic() + 120
            while not os.path.exists(done) and time.monotonic() < deadline:
                time.sleep(0.02)

        lst.on_complete = complete
        lst.start()
        caller = CloudPeer(info["package"], work, "caller", info)
        lst.wait_for("its presence", lambda s: caller.broker("POST", "connectivity", {
            "cnn/presence-tests": [{"any/name": listener}]}).bed()["cnn/presences"][0][
            "cnn/present"])
        r = caller.broker("POST", "peer-to-peer/" + encode_principal(listener), {
            "rns/complete-offer-v2": {"rns/turn-offer": {"stn/transfer-bandwidth": 125000}},
            "rns/offer": {}}, timeout=180)
        lst.stopping = True
        print("done", r.status, flush=True)


if __name__ == "__main__":
    main(*sys.argv[2:5])
