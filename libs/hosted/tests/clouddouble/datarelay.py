"""The cloud's data relay over TCP: each side greets, identifies itself with
its channel end's session id and answers a challenge with SHA-1 over its
secret, the session id and the challenge; once both ends of a session have
joined, each gets START_TRANSFER and, after its START_TRANSFER_ACK, its bytes
go unframed to the other end."""
import asyncio
import hashlib
import hmac
import logging
import os
import socket

log = logging.getLogger("datarelay")

GREETING = b"TESSALY DATA-RLY"
IDENTIFY, CHALLENGE_RESPONSE, KEEP_ALIVE, START_TRANSFER_ACK = 0, 1, 2, 3
FAILED, CHALLENGE, KEEP_ALIVE_ACK, START_TRANSFER = 128, 129, 130, 131
INVALID_MESSAGE, UNKNOWN_SESSION, INVALID_RESPONSE, PEER_TIMEOUT = 0, 1, 2, 3


def frame(kind, payload=b""):
    return bytes((kind, 0, len(payload))) + payload


def challenge_answer(secret, session_id, challenge):
    return hashlib.sha1(secret + session_id + challenge).digest()


class _Rejected(Exception):
    def __init__(self, reason):
        super().__init__(reason)
        self.reason = reason


class End:
    """One channel end: what one side is given to join with."""

    def __init__(self, session, name):
        self.session = session
        self.name = name
        self.session_id = os.urandom(16)
        self.secret = os.urandom(20)
        self.writer = None
        self.acked = asyncio.Event()
        self.peer = None
        self.sent = 0

    def describe(self):
        return {"end": self.name, "sessionId": self.session_id.hex(),
                "joined": self.writer is not None, "acked": self.acked.is_set(),
                "bytesFrom": self.sent}


class Session:
    def __init__(self, number):
        self.number = number
        self.a, self.b = End(self, "a"), End(self, "b")
        self.a.peer, self.b.peer = self.b, self.a
        self.started = asyncio.Event()

    def describe(self):
        return {"session": self.number, "started": self.started.is_set(),
                "ends": [self.a.describe(), self.b.describe()]}


class DataRelay:
    def __init__(self, host):
        self.host = host
        self.port = 0
        self.server = None
        self.sessions = []
        self.ends = {}
        self.writers = set()
        self.join_timeout_ms = 30000
        # Faults set by the control: spliced bytes dropped or delayed; a
        # refusal reason for every join.
        self.drop = False
        self.delay_ms = 0
        self.refuse = None
        # Every frame the relay sends goes out a byte at a time, each write
        # drained, so a client sees its frames split at every byte.
        self.split_frames = False

    async def start(self, port):
        family = socket.AF_INET6 if ":" in self.host else socket.AF_INET
        self.server = await asyncio.start_server(self._client, self.host, port, family=family,
                                                 reuse_address=True)
        self.port = self.server.sockets[0].getsockname()[1]

    async def stop(self):
        if self.server:
            self.server.close()
        self.cut()
        if self.server:
            await self.server.wait_closed()

    def create_session(self):
        s = Session(len(self.sessions) + 1)
        self.sessions.append(s)
        self.ends[s.a.session_id] = s.a
        self.ends[s.b.session_id] = s.b
        return s

    async def _send(self, writer, data):
        if not self.split_frames:
            writer.write(data)
            return
        for i in range(len(data)):
            writer.write(data[i:i + 1])
            await writer.drain()
            await asyncio.sleep(0.001)

    def cut(self):
        """Every relay connection ends at once, as a reset."""
        n = len(self.writers)
        for w in list(self.writers):
            w.transport.abort()
        self.writers.clear()
        return n

    async def _frame(self, reader):
        kind, version, length = await reader.readexactly(3)
        payload = await reader.readexactly(length)
        if version != 0:
            raise _Rejected(INVALID_MESSAGE)
        return kind, payload

    async def _client(self, reader, writer):
        self.writers.add(writer)
        end = None
        try:
            end = await self._join(reader, writer)
            await self._splice(reader, end)
        except _Rejected as e:
            log.info("relay join refused: %d", e.reason)
            try:
                await self._send(writer, frame(FAILED, bytes((e.reason,))))
            except ConnectionError:
                pass
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        finally:
            self.writers.discard(writer)
            if end is not None and end.peer.writer is not None and end.session.started.is_set():
                # A side that left ends the other side's stream too.
                try:
                    end.peer.writer.write_eof()
                except (OSError, RuntimeError):
                    pass
            try:
                writer.close()
            except RuntimeError:
                pass

    async def _join(self, reader, writer):
        if await reader.readexactly(len(GREETING)) != GREETING:
            raise _Rejected(INVALID_MESSAGE)
        kind, session_id = await self._frame(reader)
        if kind != IDENTIFY:
            raise _Rejected(INVALID_MESSAGE)
        end = self.ends.get(session_id)
        if end is None or end.writer is not None:
            raise _Rejected(UNKNOWN_SESSION)
        if self.refuse is not None:
            raise _Rejected(self.refuse)
        challenge = os.urandom(16)
        await self._send(writer, frame(CHALLENGE, challenge))
        while True:
            kind, payload = await self._frame(reader)
            if kind == KEEP_ALIVE and not payload:
                await self._send(writer, frame(KEEP_ALIVE_ACK))
                continue
            if kind != CHALLENGE_RESPONSE or len(payload) != 20:
                raise _Rejected(INVALID_MESSAGE)
            if not hmac.compare_digest(payload, challenge_answer(end.secret, session_id,
                                                                 challenge)):
                raise _Rejected(INVALID_RESPONSE)
            break
        if end.writer is not None:
            raise _Rejected(UNKNOWN_SESSION)
        end.writer = writer
        session = end.session
        if end.peer.writer is not None:
            # Started before the frames go out: split writes let an end
            # answer before the other has its frame.
            session.started.set()
            for e in (end, end.peer):
                await self._send(e.writer, frame(START_TRANSFER))
        try:
            await self._until_acked(reader, writer, end)
        except _Rejected:
            # A failed end cannot be joined again.
            end.writer = None
            self.ends.pop(session_id, None)
            raise
        return end

    async def _until_acked(self, reader, writer, end):
        session = end.session
        loop = asyncio.get_running_loop()
        deadline = loop.time() + self.join_timeout_ms / 1000
        while not end.acked.is_set():
            left = None if session.started.is_set() else deadline - loop.time()
            if left is not None and left <= 0:
                raise _Rejected(PEER_TIMEOUT)
            try:
                kind, payload = await asyncio.wait_for(self._frame(reader), left)
            except asyncio.TimeoutError:
                raise _Rejected(PEER_TIMEOUT) from None
            if kind == KEEP_ALIVE and not payload:
                await self._send(writer, frame(KEEP_ALIVE_ACK))
            elif kind == START_TRANSFER_ACK and not payload and session.started.is_set():
                end.acked.set()
            else:
                raise _Rejected(INVALID_MESSAGE)

    async def _splice(self, reader, end):
        while True:
            data = await reader.read(65536)
            if not data:
                return
            if self.delay_ms:
                await asyncio.sleep(self.delay_ms / 1000)
            if self.drop:
                continue
            end.sent += len(data)
            end.peer.writer.write(data)
            await end.peer.writer.drain()

    def control(self, c):
        if "drop" in c:
            self.drop = bool(c["drop"])
        if "delayMs" in c:
            self.delay_ms = int(c["delayMs"])
        if "refuse" in c:
            self.refuse = None if c["refuse"] is None else int(c["refuse"])
        if "joinTimeoutMs" in c:
            self.join_timeout_ms = int(c["joinTimeoutMs"])
        if "splitFrames" in c:
            self.split_frames = bool(c["splitFrames"])
        reply = {}
        if c.get("newSession"):
            # A session outside the broker, for tests of the relay alone.
            s = self.create_session()
            reply["session"] = {e.name: {"sessionId": e.session_id.hex(),
                                         "secret": e.secret.hex()} for e in (s.a, s.b)}
        if c.get("cut"):
            reply["cut"] = self.cut()
        reply["sessions"] = [s.describe() for s in self.sessions]
        return reply
