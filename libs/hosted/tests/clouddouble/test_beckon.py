"""The double's Beckon sessions, driven as the handler sees requests."""
import json
import unittest

import beckon

AUTH = {"Authorization": "Bearer t"}
BASE = "/directory/directory/1.0/teams/"


class BeckonTest(unittest.TestCase):
    def setUp(self):
        self.b = beckon.Beckon()

    def create(self, team="team-1"):
        status, _, answer = self.b.serve("POST", BASE + team + "/viewers", AUTH, b"{}")
        self.assertEqual(status, 201)
        return answer

    def test_a_session_lives_from_creation_to_deletion(self):
        a = self.create()
        self.assertEqual(len(a["code"]), 9)
        for name in ("_id", "renewFrom", "joinBy", "principalName", "principalToken",
                     "principalPassword", "serverPrincipalName", "_brandingPortal"):
            self.assertIn(name, a)
        path = BASE + "team-1/viewers/" + a["_id"]
        status, _, r = self.b.serve("POST", path, AUTH, b"")
        self.assertEqual((status, sorted(r)), (200, ["principalPassword", "principalToken",
                                                     "renewFrom"]))
        status, _, _ = self.b.serve("POST", path + "/log", AUTH,
                                    json.dumps({"type": "Rezuroz", "timestamp": 5,
                                                "sequence": 1}).encode())
        self.assertEqual(status, 200)
        status, _, _ = self.b.serve("DELETE", path + "?reason=ViewerClosed", AUTH, b"")
        self.assertEqual(status, 204)
        s = self.b.control({})["sessions"][a["_id"]]
        self.assertEqual((s["renewals"], s["deleted"], len(s["log"])), (1, "ViewerClosed", 1))

    def test_ids_holding_slashes_are_one_segment(self):
        self.b.control({"nextIds": ["a/b"]})
        a = self.create("t%2F%25x")
        self.assertEqual(a["_id"], "a/b")
        self.assertEqual(self.b.control({})["sessions"]["a/b"]["team"], "t/%x")
        status, _, _ = self.b.serve("DELETE", BASE + "t%2F%25x/viewers/a%2Fb?reason=Unexpected",
                                    AUTH, b"")
        self.assertEqual(status, 204)

    def test_refusals(self):
        cases = [
            ("no token", "POST", BASE + "t/viewers", {}, b"{}", 401),
            ("not a technician", "POST", BASE + "other/viewers", AUTH, b"{}", 403),
            ("unknown session", "POST", BASE + "t/viewers/nope", AUTH, b"", 404),
            ("event without sequence", "POST", None, AUTH, b'{"type":"x","timestamp":1}', 400),
            ("data of numbers", "POST", None, AUTH,
             b'{"type":"x","timestamp":1,"sequence":1,"data":{"a":1}}', 400),
        ]
        self.b.control({"technicianTeams": ["t"]})
        sid = self.create("t")["_id"]
        for name, method, path, headers, body, status in cases:
            with self.subTest(name):
                path = path or BASE + "t/viewers/" + sid + "/log"
                self.assertEqual(self.b.serve(method, path, headers, body)[0], status)
        self.assertIsNone(self.b.serve("GET", "/directory/directory/1.0/teams", AUTH, b""))


if __name__ == "__main__":
    unittest.main()
