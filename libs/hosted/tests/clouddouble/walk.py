"""Walks a running double as a cloud client would, from its ready.json:

  python3 walk.py DIR/ready.json

bootstrap (signed, over HTTPS and plain HTTP), region, discovery and the
account session; prints each step and exits non-zero at the first failure."""
import json
import sys
import tempfile

from client import Client


def walk(info):
    with tempfile.TemporaryDirectory(prefix="clouddouble-walk-") as work:
        c = Client(info["package"], work)
        plain = info["plainBootstrapUris"][0] + "/0"
        signed, was_signed = c.verify_bootstrap(c.request("GET", plain).body, plain, True)
        assert was_signed, "the plain-HTTP bootstrap document is not signed"
        config = c.bootstrap(1)
        print("bootstrap: discovery at", config["btp/initial-discovery-uri"])
        region, times = c.choose_region()
        print("region:", region, times)
        discovery = c.discover("discovery").bed()["dsy/service-uri"]
        stun = c.discover("stun", discovery).bed()["dsy/status"]["stn/stun-params"]
        print("discovery:", discovery, "stun port", stun["any/port"])
        none = c.discover("no-such-service", discovery).status
        assert none == 204, "an unknown service answered %d" % none
        r = c.renew_session("walk-token")
        assert r.status == 200 and r.header("Tessaly-Set-Token"), "no renewed session"
        print("account: renewed session")


if __name__ == "__main__":
    with open(sys.argv[1]) as f:
        walk(json.load(f))
