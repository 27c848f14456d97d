"""The authentication service of the cloud double ("/auth/authentication/1.1/..."),
written from the protocol's description: account lookup, registration,
password, partial-token, second-factor and single-sign-on sessions, the
user record, terms, contact details, identity providers, the approval
message of device authorisation and the device state that a client polls.

Every request body is checked member by member (kinds, the client
description's order and values); a body that breaks a rule is answered 400
with {"errors":[{"code":"InvalidBody","field":NAME}]}. Tokens are JWTs that
name their session; the state lives in one AuthService per double, changed
with the control call {"op":"auth",...} (see README.md)."""
import base64
import json
import time
import uuid
from datetime import datetime, timezone

PREFIX = ["authentication", "1.1"]
FACTOR_TYPES = ("TOTP", "BACKUP_CODES", "DEVICE_AUTH")


def _jwt(claims):
    def b64(b):
        return base64.urlsafe_b64encode(b).rstrip(b"=").decode()
    return "%s.%s.%s" % (b64(json.dumps({"alg": "none", "typ": "JWT"}).encode()),
                         b64(json.dumps(claims).encode()), b64(b"double"))


def _iso(seconds):
    return datetime.fromtimestamp(seconds, timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def _error(status, code, field=None):
    e = {"code": code}
    if field:
        e["field"] = field
    return status, {}, {"errors": [e]}


class BadBody(Exception):
    def __init__(self, field):
        super().__init__(field)
        self.field = field


def default_users():
    return {
        "ann@example.com": {"password": "correct horse", "id": "u-ann",
                            "products": ["enterprise"],
                            "contactData": {"firstName": "Ann", "lastName": "Smith",
                                            "country": "NZ"},
                            "settings": {"newsletter": False}},
        "factors@example.com": {"password": "factor pass", "id": "u-factors",
                                "products": ["enterprise"],
                                "factors": [
                                    {"type": "TOTP", "id": "f-totp", "factorName": "Phone",
                                     "code": "123456"},
                                    {"type": "BACKUP_CODES", "id": "f-backup",
                                     "codesCreatedAt": "2025-02-03T04:05:06Z", "codeDigits": 8,
                                     "code": "87654321"},
                                    {"type": "DEVICE_AUTH", "id": "f-device",
                                     "factorName": "factors@example.com"}]},
        "disabled@example.com": {"password": "disabled pass", "id": "u-disabled",
                                 "disabled": True, "products": ["enterprise"]},
        "dormant@example.com": {"password": "dormant pass", "id": "u-dormant",
                                "partiallySignedUp": True, "products": []},
        "other@example.com": {"password": "other pass", "id": "u-other",
                              "products": ["consumer"], "unconfirmed": True},
    }


class AuthService:
    def __init__(self):
        self.users = default_users()
        self.sessions = {}       # session id -> email
        self.preauth = {}        # pre-authenticated token -> {"email", "polls", "sent"}
        self.partial = {}        # partial token -> email
        self.polls_until_active = 3
        self.final_state = "ACTIVE"
        self.retry_after = None  # header text of PREAUTH answers
        self.preauth_seconds = 600
        self.identity_providers = {}   # "email:VALUE" or "slug:VALUE" -> answer
        self.sso_emails = {}           # SSO access token -> email
        self.min_password = 8

    # Control ---------------------------------------------------------------

    def control(self, c):
        for key in ("pollsUntilActive", "finalState", "retryAfter", "preauthSeconds"):
            if key in c:
                setattr(self, {"pollsUntilActive": "polls_until_active",
                               "finalState": "final_state", "retryAfter": "retry_after",
                               "preauthSeconds": "preauth_seconds"}[key], c[key])
        for email, user in c.get("users", {}).items():
            if user is None:
                self.users.pop(email, None)
            else:
                self.users[email] = user
        for token, email in c.get("partialTokens", {}).items():
            self.partial[token] = email
        for token, email in c.get("ssoTokens", {}).items():
            self.sso_emails[token] = email
        for key, answer in c.get("identityProviders", {}).items():
            self.identity_providers[key] = answer
        if c.get("revokeSessions"):
            self.sessions.clear()
        if c.get("reset"):
            self.__init__()
        return {"sessions": dict(self.sessions),
                "preauth": {t: dict(v) for t, v in self.preauth.items()}}

    # Helpers ---------------------------------------------------------------

    def _new_session(self, email):
        sid = uuid.uuid4().hex
        self.sessions[sid] = email
        now = int(time.time())
        token = _jwt({"sub": sid, "exp": now + 3600, "renewalExpiryTime": now + 30 * 86400})
        return 201, {"Tessaly-Set-Token": token}, {"id": sid}

    def _bearer(self, headers):
        value = headers.get("Authorization", "")
        return value[7:] if value.startswith("Bearer ") else None

    def _session_of(self, headers):
        token = self._bearer(headers)
        if not token:
            return None
        try:
            payload = token.split(".")[1]
            claims = json.loads(base64.urlsafe_b64decode(payload + "=" * (-len(payload) % 4)))
        except (IndexError, ValueError):
            return None
        sid = claims.get("sub")
        return sid if sid in self.sessions else None

    def _second_factors(self, email):
        user = self.users[email]
        token = "preauth-" + uuid.uuid4().hex
        self.preauth[token] = {"email": email, "polls": 0, "sent": 0}
        if "rawFactors" in user:
            factors = user["rawFactors"]
        else:
            factors = [{k: v for k, v in f.items() if k != "code"} for f in user["factors"]]
        return 202, {}, {"preAuthenticatedToken": token,
                         "expiresAt": _iso(time.time() + self.preauth_seconds),
                         "secondFactors": factors}

    def _signed_in(self, email):
        user = self.users[email]
        if user.get("factors") or user.get("rawFactors"):
            return self._second_factors(email)
        return self._new_session(email)

    # Body rules ------------------------------------------------------------

    @staticmethod
    def _text(body, name):
        if not isinstance(body.get(name), str):
            raise BadBody(name)
        return body[name]

    @staticmethod
    def _client_description(body, with_email, with_factors):
        """The members a client describes itself with, in their order."""
        keys = [k for k in body if k in ("email", "extended", "deviceId", "supportedFactors",
                                         "scope", "metadata")]
        expected = (["email"] if with_email else []) + ["extended"]
        device = body.get("deviceId")
        if with_factors:
            if device is not None:
                if not isinstance(device, str) or len(device) != 36 or device.count("-") != 4:
                    raise BadBody("deviceId")
                expected.append("deviceId")
            expected.append("supportedFactors")
            factors = ["TOTP", "BACKUP_CODES"] + (["DEVICE_AUTH"] if device else [])
            if body.get("supportedFactors") != factors:
                raise BadBody("supportedFactors")
        expected += ["scope", "metadata"]
        if keys != expected:
            raise BadBody("order")
        if with_email and not isinstance(body["email"], str):
            raise BadBody("email")
        if body["extended"] is not True:
            raise BadBody("extended")
        if body["scope"] != ["VIEWER"]:
            raise BadBody("scope")
        meta = body["metadata"]
        if not isinstance(meta, dict) or list(meta)[:2] != ["name", "appName"]:
            raise BadBody("metadata")
        for k, v in meta.items():
            if k not in ("name", "appName", "machineName", "deviceName", "deviceForm",
                         "osName") or not isinstance(v, str):
                raise BadBody("metadata")

    # Requests --------------------------------------------------------------

    def serve(self, method, parts, headers, query, body_bytes):
        """(status, headers, JSON answer or None), or None for the double's
        built-in account answers."""
        if parts[:2] != PREFIX:
            return None
        rest = parts[2:]
        body = None
        if body_bytes:
            try:
                body = json.loads(body_bytes)
            except ValueError:
                return _error(400, "InvalidBody", "json")
            if not isinstance(body, dict):
                return _error(400, "InvalidBody", "json")
        try:
            return self._route(method, rest, headers, query, body or {})
        except BadBody as e:
            return _error(400, "InvalidBody", e.field)

    def _route(self, method, rest, headers, query, body):
        if rest == ["credentials"] and method == "GET":
            return self._lookup(query.get("email"))
        if rest == ["credentials"] and method == "POST":
            return self._sign_up(body)
        if rest == ["sessions"] and method == "POST":
            return self._sessions(body)
        if rest == ["sessions", "me"] and method == "POST" and "ssoAccessToken" in body:
            if list(body) != ["ssoAccessToken"]:
                raise BadBody("order")
            sid = self._session_of(headers)
            if sid is None:
                return _error(401, "TokenRevoked")
            return 204, self._new_session(self.sessions[sid])[1], None
        if rest == ["credentials", "me"] and method == "GET":
            return self._user(headers)
        if len(rest) == 3 and rest[0] == "credentials" and rest[2] == "acceptTerms" and \
                method == "POST":
            if body != {"product": "enterprise"}:
                raise BadBody("product")
            return (204, {}, None) if self._session_of(headers) else _error(401, "TokenRevoked")
        if len(rest) == 3 and rest[0] == "credentials" and rest[2] == "details" and \
                method == "PUT":
            return self._details(rest[1], headers, body)
        if len(rest) == 5 and rest[:3] == ["credentials", "me", "secondFactors"] and \
                rest[4] == "send" and method == "POST":
            return self._send(rest[3], body)
        if rest == ["credentials", "me", "devices", "me", "status"] and method == "GET":
            return self._device_state(headers)
        if len(rest) == 2 and rest[0] in ("identityProvidersByEmail",
                                          "identityProvidersBySlug") and method == "GET":
            kind = "email" if rest[0].endswith("Email") else "slug"
            answer = self.identity_providers.get("%s:%s" % (kind, rest[1]))
            return (200, {}, answer) if answer else _error(404, "NotFound")
        return None

    def _lookup(self, email):
        if not email or "@" not in email:
            return _error(400, "InvalidBody", "email")
        user = self.users.get(email)
        if user is None:
            return 204, {}, None
        return 200, {}, {"users": [{"id": user["id"],
                                    "partiallySignedUp": user.get("partiallySignedUp", False),
                                    "products": user.get("products", [])}]}

    def _sign_up(self, body):
        keys = list(body)
        allowed = ["email", "password", "product", "contactData", "settings",
                   "sendVerificationEmail"]
        if [k for k in allowed if k in keys] != keys or keys[:3] != allowed[:3]:
            raise BadBody("order")
        email = self._text(body, "email")
        password = self._text(body, "password")
        if body["product"] != "enterprise":
            raise BadBody("product")
        if "sendVerificationEmail" in body and body["sendVerificationEmail"] is not False:
            raise BadBody("sendVerificationEmail")
        if "@" not in email:
            return _error(400, "InvalidBody", "email")
        if len(password) < self.min_password:
            return _error(400, "InvalidBody", "password")
        if email in self.users:
            return _error(409, "EmailTaken")
        self.users[email] = {"password": password, "id": "u-" + uuid.uuid4().hex[:8],
                             "products": ["enterprise"],
                             "contactData": body.get("contactData", {}),
                             "settings": body.get("settings", {})}
        return 201, {}, {"id": self.users[email]["id"]}

    def _sessions(self, body):
        if "password" in body:
            if list(body)[-1] != "password":
                raise BadBody("order")
            self._client_description({k: v for k, v in body.items() if k != "password"},
                                     True, True)
            email = body["email"]
            password = self._text(body, "password")
            user = self.users.get(email)
            if user is None:
                return _error(401, "EmailNotFound")
            if user.get("disabled"):
                return _error(403, "UserDisabled")
            if user["password"] != password:
                return _error(401, "PasswordIncorrect")
            return self._signed_in(email)
        if "secondFactor" in body:
            keys = list(body)
            if keys[-2:] != ["preAuthenticatedToken", "secondFactor"]:
                raise BadBody("order")
            self._client_description({k: v for k, v in body.items() if k not in keys[-2:]},
                                     "email" in body, True)
            return self._factor(self._text(body, "preAuthenticatedToken"), body["secondFactor"])
        if "partialToken" in body:
            if list(body)[0] != "partialToken":
                raise BadBody("order")
            self._client_description({k: v for k, v in body.items() if k != "partialToken"},
                                     False, True)
            email = self.partial.get(self._text(body, "partialToken"))
            return self._signed_in(email) if email else _error(401, "TokenExpired")
        if "ssoAccessToken" in body:
            if list(body)[-1] != "ssoAccessToken":
                raise BadBody("order")
            self._client_description({k: v for k, v in body.items() if k != "ssoAccessToken"},
                                     False, False)
            email = self.sso_emails.get(self._text(body, "ssoAccessToken"))
            if email is None:
                return _error(401, "TokenExpired")
            if email in self.users and self.users[email].get("ssoConflict"):
                return _error(409, "EmailTaken")
            self.users.setdefault(email, {"password": None, "id": "u-sso",
                                          "products": ["enterprise"]})
            return self._new_session(email)
        raise BadBody("credentials")

    def _factor(self, token, factor):
        pending = self.preauth.get(token)
        if pending is None:
            return _error(401, "TokenExpired")
        if not isinstance(factor, dict) or not isinstance(factor.get("id"), str):
            raise BadBody("secondFactor")
        user = self.users[pending["email"]]
        known = {f["id"]: f for f in user.get("factors", [])}
        f = known.get(factor["id"])
        if f is None:
            return _error(401, "FactorIncorrect")
        if f["type"] == "DEVICE_AUTH":
            if list(factor) != ["id"]:
                raise BadBody("secondFactor")
            if pending.get("state") != "ACTIVE":
                return _error(401, "DeviceNotAuthorized")
        else:
            if list(factor) != ["id", "code"] or not isinstance(factor["code"], str):
                raise BadBody("secondFactor")
            if factor["code"] != f["code"]:
                return _error(401, "FactorIncorrect")
        del self.preauth[token]
        return self._new_session(pending["email"])

    def _send(self, factor_id, body):
        if list(body) != ["preAuthenticatedToken"]:
            raise BadBody("order")
        pending = self.preauth.get(self._text(body, "preAuthenticatedToken"))
        if pending is None:
            return _error(401, "TokenExpired")
        user = self.users[pending["email"]]
        if factor_id not in [f["id"] for f in user.get("factors", [])
                             if f["type"] == "DEVICE_AUTH"]:
            return _error(404, "NotFound")
        pending["sent"] += 1
        return 204, {}, None

    def _device_state(self, headers):
        pending = self.preauth.get(self._bearer(headers) or "")
        if pending is None:
            return _error(404, "NotFound")
        pending["polls"] += 1
        if pending["sent"] == 0 or pending["polls"] < self.polls_until_active:
            extra = {"Retry-After": self.retry_after} if self.retry_after is not None else {}
            return 200, extra, {"state": "PREAUTH"}
        pending["state"] = self.final_state
        return 200, {}, {"state": self.final_state}

    def _user(self, headers):
        sid = self._session_of(headers)
        if sid is None:
            return _error(401, "TokenRevoked")
        email = self.sessions[sid]
        user = self.users[email]
        answer = {"id": user["id"]}
        if not user.get("noPrimaryEmail"):
            answer["primaryEmail"] = email
        answer["emails"] = [{"address": email, "confirmed": not user.get("unconfirmed")}]
        for key in ("contactData", "settings"):
            if user.get(key):
                answer[key] = user[key]
        answer["products"] = user.get("products", [])
        if user.get("noEmails"):
            del answer["emails"]
        return 200, {"ETag": '"%s-%d"' % (user["id"], user.get("version", 1))}, answer

    def _details(self, user_id, headers, body):
        sid = self._session_of(headers)
        if sid is None:
            return _error(401, "TokenRevoked")
        user = self.users[self.sessions[sid]]
        if user["id"] != user_id:
            return _error(403, "Forbidden")
        if headers.get("If-Match") != '"%s-%d"' % (user["id"], user.get("version", 1)):
            return _error(412, "PreconditionFailed")
        if [k for k in body if k not in ("contactData", "settings")]:
            raise BadBody("order")
        for key in ("contactData", "settings"):
            if key in body:
                if not isinstance(body[key], dict):
                    raise BadBody(key)
                user[key] = body[key]
        user["version"] = user.get("version", 1) + 1
        return 204, {}, None


def write_corpus(folder):
    """Seeds of the sign-in readers' fuzz target (SignInJsonFuzz): the
    service's own answers, and some it must refuse."""
    import os
    s = AuthService()
    target = os.path.join(folder, "SignInJsonFuzz")
    os.makedirs(target, exist_ok=True)

    def put(name, value):
        with open(os.path.join(target, name), "wb") as f:
            f.write(json.dumps(value).encode())

    _, _, factors = s._second_factors("factors@example.com")
    factors["preAuthenticatedToken"] = "preauth-seed"
    factors["expiresAt"] = "2030-01-01T00:00:00Z"
    put("factors", factors)
    put("factors_unknown", dict(factors, secondFactors=[{"type": "SMS", "id": "s"}]))
    put("factors_digits_101", dict(factors, secondFactors=[
        {"type": "BACKUP_CODES", "id": "b", "codesCreatedAt": "2025-01-01T00:00:00Z",
         "codeDigits": 101}]))
    s.sessions["seed"] = "ann@example.com"
    token = _jwt({"sub": "seed"})
    put("user", s._user({"Authorization": "Bearer " + token})[2])
    s.sessions["seed"] = "other@example.com"
    put("user_unconfirmed", s._user({"Authorization": "Bearer " + token})[2])
    put("user_without_emails", {"id": "u", "primaryEmail": "a@b.c"})


if __name__ == "__main__":
    import sys
    if len(sys.argv) != 3 or sys.argv[1] != "corpus":
        sys.exit("usage: auth.py corpus DIR")
    write_corpus(sys.argv[2])
