"""Starting and driving a double from Python tests: its own process on free
loopback ports and a folder of its own, stopped and removed at the end."""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


class Running:
    def __init__(self, *extra):
        self.dir = tempfile.mkdtemp(prefix="clouddouble-")
        with open(os.path.join(self.dir, "stderr"), "wb") as err:
            self.proc = subprocess.Popen(
                [sys.executable, HERE, "--dir", self.dir, *extra],
                stdout=subprocess.DEVNULL, stderr=err)
        ready = os.path.join(self.dir, "ready.json")
        deadline = time.monotonic() + 30
        while not os.path.exists(ready):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                err = open(os.path.join(self.dir, "stderr")).read()
                self.stop()
                raise RuntimeError("the double did not write ready.json within 30 s: " + err)
            time.sleep(0.02)
        with open(ready) as f:
            self.info = json.load(f)
        self.https_port, self.http_port = self.info["httpsPort"], self.info["httpPort"]
        self._control = socket.socket(socket.AF_UNIX)
        self._control.connect(self.info["control"])
        self._lines = self._control.makefile("rb")

    def control(self, **request):
        self._control.sendall(json.dumps(request).encode() + b"\n")
        reply = json.loads(self._lines.readline())
        if not reply.pop("ok"):
            raise RuntimeError(reply["error"])
        return reply

    def requests(self, path=None):
        return self.control(op="requests", path=path, clear=False)["requests"]

    def stop(self):
        if getattr(self, "_control", None):
            self._lines.close()
            self._control.close()
            self._control = None
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(30)
        shutil.rmtree(self.dir, ignore_errors=True)
