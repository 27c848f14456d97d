"""Runs the cloud double until SIGTERM or SIGINT:

  python3 libs/hosted/tests/clouddouble --dir DIR [--https-port P] [--http-port Q]
          [--host ADDR ...] [--client-cert none|optional|required]

It writes its PKI, packages and control socket into DIR, and DIR/ready.json
(the addresses and files, as the control call "info" gives them) once every
port listens."""
import argparse
import asyncio
import json
import logging
import os
import shutil
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from server import Double  # noqa: E402


async def main():
    p = argparse.ArgumentParser(prog="clouddouble")
    p.add_argument("--dir", required=True)
    p.add_argument("--https-port", type=int, default=0, help="0 takes a free one")
    p.add_argument("--http-port", type=int, default=0, help="0 takes a free one")
    p.add_argument("--host", action="append")
    p.add_argument("--udp-port", type=int, default=0, help="STUN/TURN; 0 takes a free one")
    p.add_argument("--relay-port", type=int, default=0, help="data relay; 0 takes a free one")
    p.add_argument("--client-cert", default="none", choices=("none", "optional", "required"))
    p.add_argument("--key-cache", help="a private folder of RSA keys kept between runs")
    p.add_argument("--remove-dir-when-orphaned", action="store_true",
                   help="a test that died leaves no double and no folder behind")
    a = p.parse_args()
    # What goes wrong before logging starts still lands in the folder.
    err = os.open(os.path.join(a.dir, "stderr.log"), os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
    os.dup2(err, 2)
    os.close(err)
    logging.basicConfig(filename=os.path.join(a.dir, "double.log"), level=logging.INFO,
                        format="%(asctime)s %(levelname)s %(name)s: %(message)s")
    if a.key_cache:
        import pki
        pki.KEY_CACHE = a.key_cache
    double = Double(a.dir, a.host or ["127.0.0.1"], a.https_port, a.http_port, a.client_cert,
                    a.udp_port, a.relay_port)
    done = asyncio.Event()
    loop = asyncio.get_running_loop()
    for s in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(s, done.set)
    parent = os.getppid()

    async def watch_parent():
        while os.getppid() == parent:
            await asyncio.sleep(0.5)
        done.set()

    watcher = asyncio.create_task(watch_parent())
    await double.start()
    ready = os.path.join(a.dir, "ready.json")
    with open(ready + ".tmp", "w") as f:
        json.dump(double.info(), f, indent=1)
    os.replace(ready + ".tmp", ready)
    await done.wait()
    watcher.cancel()
    await double.stop()
    if a.remove_dir_when_orphaned and os.getppid() != parent:
        shutil.rmtree(a.dir, ignore_errors=True)


if __name__ == "__main__":
    asyncio.run(main())
