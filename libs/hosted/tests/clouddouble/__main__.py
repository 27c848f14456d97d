"""Runs the cloud double until SIGTERM or SIGINT:

  python3 libs/hosted/tests/clouddouble --dir DIR --https-port P --http-port Q
          [--host ADDR ...] [--client-cert none|optional|required]

It writes its PKI, packages and control socket into DIR, and DIR/ready.json
(the addresses and files, as the control call "info" gives them) once every
port listens."""
import argparse
import asyncio
import json
import logging
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from server import Double  # noqa: E402


async def main():
    p = argparse.ArgumentParser(prog="clouddouble")
    p.add_argument("--dir", required=True)
    p.add_argument("--https-port", type=int, required=True)
    p.add_argument("--http-port", type=int, required=True)
    p.add_argument("--host", action="append")
    p.add_argument("--client-cert", default="none", choices=("none", "optional", "required"))
    a = p.parse_args()
    logging.basicConfig(filename=os.path.join(a.dir, "double.log"), level=logging.INFO,
                        format="%(asctime)s %(levelname)s %(name)s: %(message)s")
    double = Double(a.dir, a.host or ["127.0.0.1"], a.https_port, a.http_port, a.client_cert)
    done = asyncio.Event()
    loop = asyncio.get_running_loop()
    for s in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(s, done.set)
    await double.start()
    ready = os.path.join(a.dir, "ready.json")
    with open(ready + ".tmp", "w") as f:
        json.dump(double.info(), f, indent=1)
    os.replace(ready + ".tmp", ready)
    await done.wait()
    await double.stop()


if __name__ == "__main__":
    asyncio.run(main())
