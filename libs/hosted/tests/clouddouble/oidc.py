"""A test OpenID identity provider under /idp/NAME/ on the double's HTTPS port.

Discovery, an authorization endpoint that answers with a redirect whose
fragment carries "code" and "state" (or an error), and a token endpoint that
checks the client id, the redirect URI and the S256 challenge against the
verifier, for both the code and the refresh-token grants. Its ID tokens are
signed with python3-jwt and are accepted by the authentication service as
"ssoAccessToken".
"""
import base64
import hashlib
import secrets
import time
from urllib.parse import parse_qsl, urlencode

import jwt

KEY = "double-idp-signing-key"


class Oidc:
    def __init__(self, auth):
        self.auth = auth
        self.reset()

    def reset(self):
        self.providers = {}   # name -> {"clientId", "redirectUri", "email"}
        self.codes = {}       # code -> what the authorization request carried
        self.refresh = {}     # refresh token -> {"name", "email"}
        self.outcomes = []    # queued authorization answers: {"error": ...} or {}
        self.omit_nonce = False
        self.omit_refresh = False

    def control(self, c):
        for name, p in c.get("providers", {}).items():
            self.providers[name] = p
        self.outcomes.extend(c.get("outcomes", []))
        for key, attr in (("omitNonce", "omit_nonce"), ("omitRefreshToken", "omit_refresh")):
            if key in c:
                setattr(self, attr, c[key])
        for token, email in c.get("refreshTokens", {}).items():
            if email is None:
                self.refresh.pop(token, None)
            else:
                self.refresh[token] = {"name": c.get("provider"), "email": email}
        if c.get("revokeAll"):
            self.refresh.clear()
        if c.get("reset"):
            self.reset()
        return {"refreshTokens": sorted(self.refresh), "codes": len(self.codes)}

    def serve(self, method, parts, query, body, base):
        """(status, headers, json or None); parts follow "idp"."""
        if not parts or parts[0] not in self.providers:
            return 404, {}, {"error": "not_found"}
        name, rest, p = parts[0], parts[1:], self.providers[parts[0]]
        issuer = "%s/idp/%s" % (base, name)
        if rest == [".well-known", "openid-configuration"] and method == "GET":
            return 200, {}, {"issuer": issuer,
                             "authorization_endpoint": issuer + "/authorize",
                             "token_endpoint": issuer + "/token",
                             "response_types_supported": ["code"],
                             "code_challenge_methods_supported": ["S256"]}
        if rest == ["authorize"] and method == "GET":
            return self._authorize(name, p, query)
        if rest == ["token"] and method == "POST":
            form = dict(parse_qsl(body.decode(), keep_blank_values=True))
            return self._token(name, p, issuer, form)
        return 404, {}, {"error": "not_found"}

    def _authorize(self, name, p, q):
        redirect = q.get("redirect_uri")
        if q.get("client_id") != p["clientId"] or redirect != p["redirectUri"]:
            return 400, {}, {"error": "invalid_request"}
        if q.get("response_type") != "code" or q.get("response_mode") != "fragment" or \
                q.get("code_challenge_method") != "S256" or not q.get("state") or \
                not q.get("nonce") or "openid" not in q.get("scope", "").split():
            return 400, {}, {"error": "invalid_request"}
        outcome = self.outcomes.pop(0) if self.outcomes else {}
        answer = {}
        if outcome.get("error"):
            answer["error"] = outcome["error"]
            if outcome.get("description"):
                answer["error_description"] = outcome["description"]
        else:
            code = secrets.token_urlsafe(24)
            self.codes[code] = {"name": name, "challenge": q["code_challenge"],
                                "nonce": q["nonce"], "redirect": redirect,
                                "email": q.get("login_hint") or p["email"]}
            answer["code"] = code
        answer["state"] = outcome.get("state", q["state"])
        return 302, {"Location": redirect + "#" + urlencode(answer)}, None

    def _tokens(self, issuer, client_id, email, nonce):
        now = int(time.time())
        claims = {"iss": issuer, "sub": email, "aud": client_id, "iat": now, "exp": now + 300,
                  "email": email, "preferred_username": email}
        if nonce and not self.omit_nonce:
            claims["nonce"] = nonce
        id_token = jwt.encode(claims, KEY, algorithm="HS256")
        self.auth.sso_emails[id_token] = email
        answer = {"access_token": secrets.token_urlsafe(16), "token_type": "Bearer",
                  "expires_in": 300, "id_token": id_token}
        if not self.omit_refresh:
            refresh = secrets.token_urlsafe(24)
            self.refresh[refresh] = {"email": email}
            answer["refresh_token"] = refresh
        return 200, {}, answer

    def _token(self, name, p, issuer, form):
        if form.get("client_id") != p["clientId"]:
            return 401, {}, {"error": "invalid_client"}
        if "openid" not in form.get("scope", "").split():
            return 400, {}, {"error": "invalid_scope"}
        grant = form.get("grant_type")
        if grant == "authorization_code":
            c = self.codes.pop(form.get("code", ""), None)  # a code is good once
            verifier = form.get("code_verifier", "").encode()
            digest = base64.urlsafe_b64encode(hashlib.sha256(verifier).digest()).rstrip(b"=")
            if c is None or c["name"] != name or form.get("redirect_uri") != c["redirect"] or \
                    digest.decode() != c["challenge"]:
                return 400, {}, {"error": "invalid_grant"}
            return self._tokens(issuer, p["clientId"], c["email"], c["nonce"])
        if grant == "refresh_token":
            r = self.refresh.pop(form.get("refresh_token", ""), None)
            if r is None:
                return 400, {}, {"error": "invalid_grant"}
            return self._tokens(issuer, p["clientId"], r["email"], None)
        return 400, {}, {"error": "unsupported_grant_type"}
