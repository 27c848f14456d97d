"""Directory fixtures of the cloud double: answers of the team, group,
entry and server-connection requests as the directory sends them, bodies
that a client must refuse, and a team's cached state in BED (the summary,
its groups and its entries) written by the double's own codec.

`python3 directory.py write DIR` writes them as files: `NAME.json` for each
answer, `bad/READER-N.json` for each refused body (READER is "team",
"group", "node", "entry" or "connection"), `team-state.bed`,
`directories.bed` and `directories-malformed.bed` (a directory cache, the
second with a malformed second team) and `entries-page.json` (a page of many
entries). `python3 directory.py read
FILE` prints a BED document in the JSON form of bed.to_json; `python3
directory.py corpus DIR` writes the seeds of the account's fuzz targets."""
import hashlib
import json
import os
import re
import sys
from urllib.parse import quote

import bed

TEAM_ID = "5f1c0a7e9b2d4c3e8a6f0b1d"
ENTRY_IDS = ["00112233445566778899aabbccddeeff",
             "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
             "FEDCBA98765432100123456789ABCDEF"]


def teams():
    return {"teams": [
        {"plan": {"name": "Enterprise", "features": ["PER_USER", "AUDIT_LOG"]},
         "_id": TEAM_ID, "name": "Front Office", "rootId": "",
         "_active": True, "_restrictedReasons": [],
         "_expandedRoles": ["OWNER", "ADMIN", "TECHNICIAN"], "_roles": ["OWNER"],
         "createdAt": "2024-03-01T10:00:00Z"},
        {"plan": {"name": "Starter"}, "_id": "team-restricted", "name": "Branch 2",
         "_active": True, "_restrictedReasons": ["2FARequired"], "_roles": ["MANAGER"]},
        {"plan": {}, "name": "Lapsed", "_active": False},
    ]}


def groups():
    return {"groups": [
        {"_id": "g-reception", "name": "Reception",
         "members": [ENTRY_IDS[0], ENTRY_IDS[1].upper(), ENTRY_IDS[1]]},
        {"_id": "g-empty", "name": "Empty", "members": []},
    ]}


def entry(i, **extra):
    e = {"entryId": ENTRY_IDS[i % len(ENTRY_IDS)] if i < len(ENTRY_IDS) else "%032x" % (i + 1),
         "serverId": "srv-%d" % i, "name": "Computer %d" % i, "teamId": TEAM_ID,
         "serverPrincipal": "principal-%d" % i,
         "data": {"osName": "macOS 14.%d" % (i % 7), "deviceName": "Mac mini",
                  "machineName": "host-%d" % i, "serverVersion": "7.%d" % (i % 3),
                  "macAddrs": ["a4:83:e7:00:00:%02x" % (i % 256), "a4:83:e7:01:00:%02x" % (i % 256)],
                  "tags": [], "cpuCount": 8}}
    e.update(extra)
    return e


def entries():
    reception = entry(0)
    by_host = entry(1)
    del by_host["serverId"]
    by_host["host"] = "host-only-1"
    no_server = entry(2)
    del no_server["serverId"]
    bad_id = entry(3, entryId="not-a-uuid")
    return {"entries": [reception, by_host, no_server, bad_id]}


def entries_page(count):
    return {"entries": [entry(i) for i in range(count)]}


def connection():
    return {"principalName": "srv-0@cloud.invalid", "principalToken": "token-not-secret",
            "principalPassword": "password-not-secret", "viewerId": "viewer-7",
            "principalExpiryTime": "2030-01-01T00:00:00Z",
            "server": entry(0)}


def node(i, children):
    return {"id": "n%d" % i, "name": "Node %d" % i, "children": children}


def tree():
    return node(0, [node(1, [node(2, [])]), node(3, [])])


def _without(obj, key):
    out = dict(obj)
    del out[key]
    return out


def bad_bodies():
    team = teams()["teams"][0]
    group = groups()["groups"][0]
    e = entry(0)
    conn = connection()
    return {
        "team": [_without(team, "plan"), _without(team, "name"), _without(team, "_active"),
                 dict(team, name=7), dict(team, _active="yes"), dict(team, plan=[]),
                 dict(team, _roles=["OWNER", 1], _expandedRoles=None),
                 dict(team, _restrictedReasons=[None]),
                 dict(team, plan={"features": ["PER_USER", {}]})],
        "group": [_without(group, "_id"), _without(group, "name"), _without(group, "members"),
                  dict(group, members="x"), dict(group, members=[1]),
                  dict(group, members=["not-a-uuid"])],
        "node": [_without(tree(), "children"), dict(tree(), id=None),
                 node(0, [{"id": "n1", "name": "Node 1"}]), node(0, ["n1"])],
        "entry": [_without(e, "name"), _without(e, "teamId"), _without(e, "entryId"),
                  dict(e, name=None), dict(e, teamId=5), dict(e, entryId=[])],
        "connection": [_without(conn, "principalName"), _without(conn, "viewerId"),
                       _without(conn, "principalExpiryTime"), _without(conn, "server"),
                       dict(conn, principalExpiryTime="later"), dict(conn, server="srv-0"),
                       dict(conn, server=_without(e, "name"))],
    }


def team_state():
    """A team as a client caches it: the summary, groups and entries in
    their BED forms."""
    return {
        "summary": {"teamId": TEAM_ID, "teamName": "Front Office", "active": True,
                    "roles": ["ADMIN", "OWNER", "TECHNICIAN"], "restrictions": [],
                    "features": ["AUDIT_LOG", "PER_USER"]},
        "older": {"teamId": "team-old", "teamName": "Old", "restriction": 2,
                  "restrictions": ["2FARequired"], "unknownKey": 5},
        "groups": [{"id": "g-reception", "name": "Reception",
                    "members": ["00112233445566778899aabbccddeeff",
                                "0f1e2d3c4b5a69788796a5b4c3d2e1f0"]}],
        "entries": [{"id": "00112233-4455-6677-8899-aabbccddeeff", "host": "srv-0",
                     "name": "Computer 0",
                     "data": {"osName": "macOS 14.0", "deviceName": "Mac mini"}},
                    {"id": "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", "host": "host-only-1",
                     "name": "Computer 1", "data": {}}],
    }


def directory_cache(malformed=False):
    """The directory cache "CloudDirectories.bed" as a client keeps it: one
    team state per team under "listings" (the summary's keys, "tag", and for
    a browsable team "groups" and one slice of "servers")."""
    state = team_state()
    active = dict(state["summary"], tag=ETAG, groups=state["groups"],
                  slices=[{"servers": state["entries"]}])
    lapsed = {"teamId": "team-lapsed", "teamName": "Lapsed", "active": False, "roles": [],
              "restrictions": [], "features": []}
    if malformed:
        lapsed["teamName"] = 7
    return {"listings": [active, lapsed], "restrictedServers": []}


def write(folder):
    os.makedirs(os.path.join(folder, "bad"), exist_ok=True)
    bodies = {"teams": teams(), "groups": groups(), "entries": entries(),
              "connection": connection(), "tree": tree(), "entries-page": entries_page(1000)}
    for name, body in bodies.items():
        with open(os.path.join(folder, name + ".json"), "w") as f:
            json.dump(body, f, indent=1)
    for reader, items in bad_bodies().items():
        for i, body in enumerate(items):
            with open(os.path.join(folder, "bad", "%s-%d.json" % (reader, i)), "w") as f:
                json.dump(body, f)
    with open(os.path.join(folder, "team-state.bed"), "wb") as f:
        f.write(bed.encode(team_state()))
    for name, malformed in (("directories.bed", False), ("directories-malformed.bed", True)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bed.encode(directory_cache(malformed)))


def write_corpus(folder):
    """Seeds of the account's fuzz targets: one folder per target."""
    def put(target, name, value):
        os.makedirs(os.path.join(folder, target), exist_ok=True)
        data = value if isinstance(value, bytes) else json.dumps(value).encode()
        with open(os.path.join(folder, target, name), "wb") as f:
            f.write(data)

    bad = bad_bodies()
    put("ServerEntryJsonFuzz", "entries", entries())
    put("ServerEntryJsonFuzz", "entries_page_5", entries_page(5))
    put("ServerEntryJsonFuzz", "connection", connection())
    put("ServerEntryJsonFuzz", "errors",
        {"errors": [{"code": "Conflict", "field": "name"}, {"field": "x"}]})
    for i, body in enumerate(bad["entry"] + bad["connection"]):
        put("ServerEntryJsonFuzz", "bad_%d" % i, body)
    put("TeamJsonFuzz", "teams", teams())
    put("TeamJsonFuzz", "groups", groups())
    put("TeamJsonFuzz", "tree", tree())
    for i, body in enumerate(bad["node"]):
        put("TeamJsonFuzz", "bad_node_%d" % i, body)
    put("TeamJsonFuzz", "bad_teams", {"teams": bad["team"], "groups": bad["group"]})
    state = team_state()
    put("DirectoryBedFuzz", "team_state", bed.encode(state))
    put("DirectoryBedFuzz", "summary", bed.encode(state["summary"]))
    put("DirectoryBedFuzz", "older", bed.encode(state["older"]))
    put("DirectoryBedFuzz", "group", bed.encode(state["groups"][0]))
    put("DirectoryBedFuzz", "entry", bed.encode(state["entries"][0]))
    put("DirectoryCacheFuzz", "directories", bed.encode(directory_cache()))
    put("DirectoryCacheFuzz", "malformed", bed.encode(directory_cache(True)))
    put("DirectoryCacheFuzz", "slice", bed.encode({"servers": state["entries"]}))


def read(path):
    with open(path, "rb") as f:
        print(json.dumps(bed.to_json(bed.decode(f.read())), sort_keys=True))


# The directory and presence services ------------------------------------

SESSION_CODE = "123456789"
PAGE_SIZE = 2
ETAG = '"entries-v1"'


def _error(status, code, field=None):
    err = {"code": code}
    if field:
        err["field"] = field
    return status, {}, {"errors": [err]}


def _page(items, start, key, base):
    """A page of items from start, with a Link rel="next" carrying key."""
    headers = {}
    if start + PAGE_SIZE < len(items):
        headers["Link"] = '<%s?%s=%d>; rel="next"' % (base, key, start + PAGE_SIZE)
    return items[start:start + PAGE_SIZE], headers


def _start(query, key):
    try:
        return max(0, int(query.get(key, "0")))
    except ValueError:
        return 0


def events():
    return [{"serverId": "srv-0", "status": "ONLINE", "lastSeen": "2026-01-02T03:04:05Z"},
            {"serverId": "srv-1", "status": "online"},
            {"serverId": "srv-2", "status": "OFFLINE", "lastSeen": "not a time"}]


def passjoin():
    return {"principalName": "viewer@cloud.invalid", "principalToken": "pj-token-not-secret",
            "principalPassword": "pj-password-not-secret", "id": "viewer-pj",
            "joinBy": "2030-01-01T00:00:00Z", "serverId": "srv-0",
            "serverPrincipalName": "principal-0"}


# Teams set up by the control call "directory": id -> {"entries": [entry
# objects in name order], "pageSize", "events", "presencePageSize", "etag",
# "groups", "groupsStatus"}.
TEAMS = {}
# The team list's answer when set: {"teams": [team objects]} or an error
# status; the entry reads' answers by entry id (32 lower-case hex digits).
TEAM_LIST = {}
ENTRY_STATUS = {}


def sort_key(name):
    """The listing order of entry names: upper case, with a trailing "(N)"
    ordered by the number's value."""
    key = name.upper()
    m = re.fullmatch(r"(.*)\((\d+)\)", key, re.S)
    if m and int(m.group(2)) < 2 ** 32:
        key = "%s(%06d)" % (m.group(1), int(m.group(2)))
    return key


def entry_id(team_id, key):
    return hashlib.md5(("%s/%s" % (team_id, key)).encode()).hexdigest()


def team_entry(team_id, name, key=None, eid=None):
    if eid is None:
        eid = entry_id(team_id, name if key is None else key)
    return {"entryId": eid, "serverId": "s-" + name, "name": name, "teamId": team_id,
            "data": {"osName": "Linux"}}


def _group(team_id, group):
    """Members that are not entry ids are entry keys of the team."""
    members = [m if re.fullmatch("[0-9a-f]{32}", m) else entry_id(team_id, m)
               for m in group.get("members", [])]
    return dict(group, members=members)


def control(c):
    """{"op":"directory","reset":B?,"teams":{ID: {"entries": [names or
    {"name": N, "key": K, "id": I}], "pageSize": N?, "presence": [events],
    "presencePageSize": M?, "etag": T?, "groups": [groups]?,
    "groupsStatus": S?}}, "teamList": [team objects]?, "teamListStatus": S?,
    "entryStatus": {ENTRYID: S}?}: a team's entries (server id "s-" + name,
    entry id I, or else from the team and the key, which is the name unless
    given; group members may be given as keys)
    served in pages of N from the name in "from", its presence events in
    pages of M with the page token "c/" + index, its groups; the team list
    that GET .../teams answers and the status of single-entry reads."""
    if c.get("reset"):
        TEAMS.clear()
        TEAM_LIST.clear()
        ENTRY_STATUS.clear()
    for team_id, t in c.get("teams", {}).items():
        listed = [n if isinstance(n, dict) else {"name": n} for n in t.get("entries", [])]
        entries = sorted((team_entry(team_id, n["name"], n.get("key"), n.get("id"))
                          for n in listed),
                         key=lambda e: sort_key(e["name"]))
        TEAMS[team_id] = {"entries": entries, "pageSize": t.get("pageSize", 2),
                          "events": t.get("presence", []),
                          "presencePageSize": t.get("presencePageSize", 2),
                          "etag": t.get("etag", '"%s-v1"' % team_id),
                          "groups": [_group(team_id, g) for g in t.get("groups", [])],
                          "groupsStatus": t.get("groupsStatus", 200)}
    if "teamList" in c:
        TEAM_LIST["teams"] = c["teamList"]
    if "teamListStatus" in c:
        TEAM_LIST["status"] = c["teamListStatus"]
    ENTRY_STATUS.update(c.get("entryStatus", {}))
    return {"teams": sorted(TEAMS)}


def _read_entry(entry_id_hex):
    """A single entry of the teams set up by the control call, or None."""
    status = ENTRY_STATUS.get(entry_id_hex)
    if status == 403:
        return _error(403, "Forbidden")
    if status:
        return _error(status, "Failure")
    for team in TEAMS.values():
        for e in team["entries"]:
            if e["entryId"] == entry_id_hex:
                return 200, {}, e
    return None


def _team_presence(team, query):
    token = query.get("page", "c/0")
    start = int(token[2:]) if token.startswith("c/") and token[2:].isdigit() else 0
    size = team["presencePageSize"]
    headers = {}
    if start + size < len(team["events"]):
        headers["Link"] = '</presence/1.0/x?page=%s>; rel="next"' % quote("c/%d" % (start + size),
                                                                          safe="")
    return 200, headers, {"events": team["events"][start:start + size]}


def _team_entries(team_id, team, headers, query):
    if headers.get("If-None-Match") == team["etag"]:
        return 304, {"ETag": team["etag"]}, None
    entries = team["entries"]
    start = 0
    if "from" in query:
        key = sort_key(query["from"])
        while start < len(entries) and sort_key(entries[start]["name"]) < key:
            start += 1
    end = start + team["pageSize"]
    out = {"ETag": team["etag"]}
    if end < len(entries):
        out["Link"] = '</directory/1.0/teams/%s/entries?from=%s>; rel="next"' % (
            quote(team_id, safe=""), quote(entries[end]["name"], safe=""))
    return 200, out, {"entries": entries[start:end]}


def serve(method, parts, headers, query):
    """The answer (status, headers, JSON body or None) of a directory or
    presence path, or None when the path is not one of them."""
    authed = headers.get("Authorization", "").startswith("Bearer ")
    if parts[0] == "presence" and parts[1:3] == ["presence", "1.0"] and len(parts) == 4 \
            and method == "GET":
        if not authed:
            return _error(401, "Unauthorized")
        if parts[3] in TEAMS:
            return _team_presence(TEAMS[parts[3]], query)
        if parts[3] != TEAM_ID:
            return _error(404, "NotFound", "teamId")
        page, h = _page(events(), _start(query, "page"), "page", "/presence/1.0/" + TEAM_ID)
        return 200, h, {"events": page}
    if parts[0] != "directory" or parts[1:3] != ["directory", "1.0"] or len(parts) < 4:
        return None
    rest = parts[3:]
    if rest[0] == "servers" and len(rest) == 3 and rest[2] == "connection" and method == "GET":
        if rest[1] == "srv-0":
            return 200, {}, connection()
        if rest[1] == "srv-locked":
            return _error(403, "Forbidden")
        return _error(404, "NotFound", "serverId")
    if not authed:
        return _error(401, "Unauthorized")
    if rest == ["teams"] and method == "GET":
        if TEAM_LIST.get("status", 200) != 200:
            return _error(TEAM_LIST["status"], "Failure")
        return 200, {}, {"teams": TEAM_LIST["teams"]} if "teams" in TEAM_LIST else teams()
    if rest[0] == "teams" and rest[1:2] and rest[1] in TEAMS and rest[2:] == ["groups"] \
            and method == "GET":
        team = TEAMS[rest[1]]
        if team["groupsStatus"] != 200:
            return _error(team["groupsStatus"], "Failure")
        return 200, {}, {"groups": team["groups"]}
    if rest[0] == "teams" and rest[1:2] and rest[1] in TEAMS and rest[2:] == ["entries"] \
            and method == "GET":
        return _team_entries(rest[1], TEAMS[rest[1]], headers, query)
    if rest[0] == "teams" and len(rest) >= 3 and method == "GET":
        if rest[1] != TEAM_ID:
            return _error(404, "NotFound", "teamId")
        if rest[2:] == ["groups"]:
            return 200, {}, groups()
        if rest[2:] == ["connections", "counts"]:
            return 200, {}, {"total": 3, "connections": {"srv-0": 2, "srv-1": 0, "srv-2": 1}}
        if rest[2:] == ["entries"]:
            if headers.get("If-None-Match") == ETAG:
                return 304, {"ETag": ETAG}, None
            page, h = _page(entries()["entries"], _start(query, "from"), "from",
                            "/directory/1.0/teams/%s/entries" % TEAM_ID)
            h["ETag"] = ETAG
            return 200, h, {"entries": page}
    if rest[0] == "entries" and len(rest) == 2 and method == "GET":
        answer = _read_entry(rest[1])
        if answer:
            return answer
        for e in entries()["entries"]:
            if e["entryId"].replace("-", "").lower() == rest[1]:
                return 200, {}, e
        if rest[1] == "ffffffffffffffffffffffffffffffff":
            return _error(403, "2FARequired")
        return _error(404, "NotFound", "entryId")
    if rest[0] == "server-codes" and len(rest) == 2 and method == "POST":
        if rest[1] == SESSION_CODE:
            return 200, {}, passjoin()
        return _error(404, "NotFound", "code")
    return None


COMMANDS = {"write": write, "read": read, "corpus": write_corpus}

if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in COMMANDS:
        sys.exit("usage: directory.py write DIR | read FILE | corpus DIR")
    COMMANDS[sys.argv[1]](sys.argv[2])
