"""Beckon Assist sessions of the directory service, as the technician's
viewer meets them, written from the protocol's description:

POST   /directory/1.0/teams/T/viewers              a new session of team T (body: a JSON
                                                   object): 201 with "code", "_id",
                                                   "renewFrom", "joinBy", "principalName",
                                                   "principalToken", "principalPassword",
                                                   "serverPrincipalName", "_brandingPortal"
POST   /directory/1.0/teams/T/viewers/ID           renews the session's principal: 200 with
                                                   "renewFrom", "principalToken",
                                                   "principalPassword"
DELETE /directory/1.0/teams/T/viewers/ID?reason=R  ends it: 204
POST   /directory/1.0/teams/T/viewers/ID/log       appends an audit event ("type",
                                                   "timestamp", "sequence", "data" of texts
                                                   only when there are fields): 200

Path segments are percent-decoded one by one, so an id holding "/" comes
as "%2F" inside its segment. Every request needs a bearer token (401).
A team outside "technicianTeams" (when set) is refused with 403. Principal
tokens are JWTs whose "sub" is the principal's name, so that the
connectivity services know the principal by them.
"""

import base64
import datetime
import json
import os
import secrets
from urllib.parse import parse_qs, unquote


def _error(status, code):
    return status, {}, {"errors": [{"code": code}]}


def _iso(seconds_from_now):
    t = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=seconds_from_now)
    return t.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (t.microsecond // 1000)


def _token(name):
    def b64(b):
        return base64.urlsafe_b64encode(b).rstrip(b"=").decode()
    head = b64(json.dumps({"alg": "HS256", "typ": "JWT"}).encode())
    body = b64(json.dumps({"sub": name, "nonce": secrets.token_hex(8)}).encode())
    return "%s.%s.%s" % (head, body, b64(os.urandom(32)))


class Beckon:
    def __init__(self):
        self.reset()

    def reset(self):
        self.sessions = {}
        self.order = []
        self.renew_from_secs = 3600
        self.join_by_secs = 600
        self.technician_teams = None
        self.omit = []
        self.next_ids = []
        self.statuses = {}
        self.portal = "https://beckon.example.com/download"
        self.count = 0

    def control(self, c):
        """{"op":"beckon","reset":B?,"renewFromSecs":S?,"joinBySecs":S?,
        "technicianTeams":[ids] or null?,"omit":[members]?,"nextIds":[ids]?,
        "statuses":{"create"|"renew"|"delete"|"audit": status}?,"portal":U?}:
        how later sessions are made and answered; answers "sessions" (id ->
        team, code, principals, "renewals", "deleted" (the reason, or null)
        and "log" (the audit bodies in order)) and "order" (ids as made)."""
        if c.get("reset"):
            self.reset()
        if "renewFromSecs" in c:
            self.renew_from_secs = c["renewFromSecs"]
        if "joinBySecs" in c:
            self.join_by_secs = c["joinBySecs"]
        if "technicianTeams" in c:
            self.technician_teams = c["technicianTeams"]
        if "omit" in c:
            self.omit = list(c["omit"])
        if "nextIds" in c:
            self.next_ids = list(c["nextIds"])
        if "statuses" in c:
            self.statuses.update(c["statuses"])
        if "portal" in c:
            self.portal = c["portal"]
        return {"sessions": self.sessions, "order": self.order}

    def _status(self, kind, default):
        return self.statuses.get(kind, default)

    def serve(self, method, raw_path, headers, body):
        """The answer (status, headers, JSON or None) of a Beckon path, or
        None when raw_path (still percent-encoded) is not one."""
        path, _, query = raw_path.partition("?")
        parts = [unquote(p) for p in path.split("/") if p]
        if len(parts) < 6 or parts[:4] != ["directory", "directory", "1.0", "teams"] or \
                parts[5] != "viewers":
            return None
        if not headers.get("Authorization", "").startswith("Bearer "):
            return _error(401, "Unauthorized")
        team, rest = parts[4], parts[6:]
        if self.technician_teams is not None and team not in self.technician_teams:
            return _error(403, "Forbidden")
        if not rest and method == "POST":
            return self._create(team, body)
        session = self.sessions.get(rest[0]) if rest else None
        if session is None or session["team"] != team:
            return _error(404, "NotFound")
        if len(rest) == 1 and method == "POST":
            if body:
                return _error(400, "InvalidBody")
            session["renewals"] += 1
            session["principalToken"] = _token(session["principalName"])
            return self._status("renew", 200), {}, {
                "renewFrom": _iso(self.renew_from_secs),
                "principalToken": session["principalToken"],
                "principalPassword": secrets.token_hex(12)}
        if len(rest) == 1 and method == "DELETE":
            reasons = parse_qs(query).get("reason", [])
            session["deleted"] = reasons[0] if reasons else ""
            return self._status("delete", 204), {}, None
        if rest[1:] == ["log"] and method == "POST":
            try:
                event = json.loads(body)
            except ValueError:
                return _error(400, "InvalidBody")
            if not self._event_ok(event):
                return _error(400, "InvalidBody")
            session["log"].append(event)
            return self._status("audit", 200), {}, None
        return _error(404, "NotFound")

    @staticmethod
    def _event_ok(e):
        if not isinstance(e, dict) or set(e) - {"type", "timestamp", "sequence", "data"}:
            return False
        if not isinstance(e.get("type"), str) or not isinstance(e.get("timestamp"), int) or \
                not isinstance(e.get("sequence"), int):
            return False
        if "data" in e:
            d = e["data"]
            return isinstance(d, dict) and d and all(isinstance(v, str) for v in d.values())
        return True

    def _create(self, team, body):
        try:
            if not isinstance(json.loads(body), dict):
                return _error(400, "InvalidBody")
        except ValueError:
            return _error(400, "InvalidBody")
        self.count += 1
        sid = self.next_ids.pop(0) if self.next_ids else secrets.token_hex(12)
        code = "%09d" % (secrets.randbelow(900000000) + 100000000)
        viewer = "bk-viewer-%d" % self.count
        server = "bk-server-%d" % self.count
        self.sessions[sid] = {"team": team, "code": code, "principalName": viewer,
                              "serverPrincipalName": server, "renewals": 0, "deleted": None,
                              "log": [], "principalToken": _token(viewer)}
        self.order.append(sid)
        answer = {"code": code, "_id": sid, "renewFrom": _iso(self.renew_from_secs),
                  "joinBy": _iso(self.join_by_secs), "principalName": viewer,
                  "principalToken": self.sessions[sid]["principalToken"],
                  "principalPassword": secrets.token_hex(12),
                  "serverPrincipalName": server, "_brandingPortal": self.portal}
        for name in self.omit:
            answer.pop(name, None)
        return self._status("create", 201), {}, answer
