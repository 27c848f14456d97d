"""The cloud address book of the directory service, per account and type
("SERVER", "LABEL"), written from the protocol's description:

GET    /directory/1.0/addressbook?type=T[&from=ID]   a page of entries, "ETag" the book's tag,
                                                      304 on a matching "If-None-Match"
PUT    /directory/1.0/addressbook/ID?type=T           "If-Match" the entry's tag or
                                                      "If-None-Match: *"; 201 made, 204 changed
DELETE /directory/1.0/addressbook/ID?type=T           "If-Match" the entry's tag; 204
GET    /directory/1.0/addressbook/ID?type=T           the entry's data, "ETag" its tag; 404

Tags are quoted counters, or random texts in the opaque mode (a client must
not count on them). A write's body is checked member by member: a JSON
object of strings whose names are in the order of a record's field map
(sorted without regard to case), without "Uuid" and "Sequence".
"""

import json
import secrets

KINDS = ("SERVER", "LABEL")


class _Members(list):
    """An object's members in the order they came."""


def _error(status, code, field=None):
    e = {"code": code}
    if field:
        e["field"] = field
    return status, {}, {"errors": [e]}


def _uuid_ok(text):
    hexdigits = text.replace("-", "")
    return len(text) == 36 and len(hexdigits) == 32 and \
        all(c in "0123456789abcdef" for c in hexdigits) and \
        [i for i, c in enumerate(text) if c == "-"] == [8, 13, 18, 23]


class AddressBook:
    def __init__(self):
        self.books = {}          # (account, type) -> {"tag", "entries": {id: {"data", "etag"}}}
        self.opaque = False
        self.page_size = 50
        self.counter = 0
        self.update_status = 204
        self.bodies = []         # every write body checked, as received

    def control(self, c):
        if c.get("reset"):
            self.__init__()
        if "opaqueTags" in c:
            self.opaque = bool(c["opaqueTags"])
        if "pageSize" in c:
            self.page_size = int(c["pageSize"])
        if "updateStatus" in c:
            self.update_status = int(c["updateStatus"])
        for key, entries in c.get("entries", {}).items():
            account, kind = key.split("/", 1)
            book = self._book(account, kind)
            for eid, data in entries.items():
                if data is None:
                    book["entries"].pop(eid, None)
                else:
                    book["entries"][eid] = {"data": data, "etag": self._tag()}
                book["tag"] = self._tag()
        return {"books": {"%s/%s" % k: {"tag": b["tag"], "entries": b["entries"]}
                          for k, b in self.books.items()},
                "bodies": self.bodies}

    def _tag(self):
        self.counter += 1
        if self.opaque:
            return '"%s"' % secrets.token_urlsafe(9)
        return '"%d"' % self.counter

    def _book(self, account, kind):
        if (account, kind) not in self.books:
            self.books[(account, kind)] = {"tag": self._tag(), "entries": {}}
        return self.books[(account, kind)]

    def serve(self, account, method, rest, headers, query, body):
        """rest: the path after "/directory/1.0/addressbook"."""
        if account is None:
            return _error(401, "Unauthorized")
        kind = query.get("type")
        if kind not in KINDS:
            return _error(400, "InvalidQuery", "type")
        book = self._book(account, kind)
        if not rest:
            if method != "GET":
                return _error(405, "MethodNotAllowed")
            return self._list(book, headers, query)
        if len(rest) != 1 or not _uuid_ok(rest[0]):
            return _error(404, "NotFound", "id")
        eid = rest[0]
        entry = book["entries"].get(eid)
        if method == "GET":
            if entry is None:
                return _error(404, "NotFound")
            return 200, {"ETag": entry["etag"]}, entry["data"]
        if method == "PUT":
            try:
                data = self._checked(body)
            except ValueError as e:
                return _error(400, "InvalidBody", str(e))
            if headers.get("If-None-Match") == "*":
                if entry is not None:
                    return _error(412, "PreconditionFailed")
            elif entry is None or headers.get("If-Match") != entry["etag"]:
                return _error(412, "PreconditionFailed")
            made = entry is None
            book["entries"][eid] = {"data": data, "etag": self._tag()}
            book["tag"] = self._tag()
            return (201 if made else self.update_status), \
                {"ETag": book["entries"][eid]["etag"]}, None
        if method == "DELETE":
            if entry is None or headers.get("If-Match") != entry["etag"]:
                return _error(412, "PreconditionFailed")
            del book["entries"][eid]
            book["tag"] = self._tag()
            return 204, {}, None
        return _error(405, "MethodNotAllowed")

    def _checked(self, body):
        self.bodies.append(body.decode("utf-8", "replace"))
        try:
            data = json.loads(body, object_pairs_hook=_Members)
        except ValueError:
            raise ValueError("json")
        if not isinstance(data, _Members):
            raise ValueError("object")
        names = [k for k, _ in data]
        if len(set(n.lower() for n in names)) != len(names):
            raise ValueError("duplicate")
        if names != sorted(names, key=str.lower):
            raise ValueError("order")
        for k, v in data:
            if not isinstance(v, str):
                raise ValueError(k)
            if k.lower() in ("uuid", "sequence", "password"):
                raise ValueError(k)
        return dict(data)

    def _list(self, book, headers, query):
        start = query.get("from")
        if start is None and headers.get("If-None-Match") == book["tag"]:
            return 304, {"ETag": book["tag"]}, None
        ids = sorted(i for i in book["entries"] if start is None or i >= start)
        page, more = ids[:self.page_size], ids[self.page_size:]
        out = [{"id": i, "data": book["entries"][i]["data"], "etag": book["entries"][i]["etag"]}
               for i in page]
        h = {"ETag": book["tag"]}
        if more:
            h["Link"] = '</directory/1.0/addressbook?type=%s&from=%s>; rel="next"' % (
                query.get("type"), more[0])
        return 200, h, {"entries": out}
