import json
import unittest

from addressbook import AddressBook

ID = "00000000-0000-4000-8000-000000000001"


def put(book, body, **headers):
    return book.serve("ann", "PUT", [ID], headers, {"type": "SERVER"},
                      json.dumps(body).encode())


class AddressBookTest(unittest.TestCase):
    """The stateful address book on its own: tags, conflicts, paging and the
    member-by-member body check."""

    def test_tags_decide_writes_and_deletions(self):
        book = AddressBook()
        status, h, _ = put(book, {"Host": "h"}, **{"If-None-Match": "*"})
        self.assertEqual(status, 201)
        tag = h["ETag"]
        self.assertEqual(put(book, {"Host": "k"}, **{"If-None-Match": "*"})[0], 412)
        self.assertEqual(put(book, {"Host": "k"}, **{"If-Match": '"stale"'})[0], 412)
        status, h, _ = put(book, {"Host": "k"}, **{"If-Match": tag})
        self.assertEqual(status, 204)
        self.assertNotEqual(h["ETag"], tag)
        status, h2, data = book.serve("ann", "GET", [ID], {}, {"type": "SERVER"}, b"")
        self.assertEqual((status, h2["ETag"], data), (200, h["ETag"], {"Host": "k"}))
        # Another type and another account hold other books.
        self.assertEqual(book.serve("ann", "GET", [ID], {}, {"type": "LABEL"}, b"")[0], 404)
        self.assertEqual(book.serve("bob", "GET", [ID], {}, {"type": "SERVER"}, b"")[0], 404)
        self.assertEqual(book.serve("ann", "DELETE", [ID], {"If-Match": tag},
                                    {"type": "SERVER"}, b"")[0], 412)
        self.assertEqual(book.serve("ann", "DELETE", [ID], {"If-Match": h["ETag"]},
                                    {"type": "SERVER"}, b"")[0], 204)
        self.assertEqual(book.serve(None, "GET", [], {}, {"type": "SERVER"}, b"")[0], 401)

    def test_bodies_are_checked_member_by_member(self):
        book = AddressBook()
        for bad in ('{"Host": 1}', '{"b": "1", "A": "2"}', '{"Uuid": "x"}', '{"sequence": "1"}',
                    '{"Password": "p"}', '[]', 'not json'):
            status, _, answer = book.serve("ann", "PUT", [ID], {"If-None-Match": "*"},
                                           {"type": "SERVER"}, bad.encode())
            self.assertEqual(status, 400, bad)
            self.assertEqual(answer["errors"][0]["code"], "InvalidBody")
        self.assertEqual(put(book, {"a": "1", "B": "2"}, **{"If-None-Match": "*"})[0], 201)

    def test_listings_page_and_answer_unchanged(self):
        for opaque in (False, True):
            book = AddressBook()
            book.control({"pageSize": 2, "opaqueTags": opaque,
                          "entries": {"ann/SERVER": {"%s%d" % (ID[:-1], i): {"Host": str(i)}
                                                     for i in range(1, 4)}}})
            status, h, page = book.serve("ann", "GET", [], {}, {"type": "SERVER"}, b"")
            self.assertEqual((status, len(page["entries"])), (200, 2))
            self.assertIn('from=%s3>; rel="next"' % ID[:-1], h["Link"])
            tag = h["ETag"]
            status, _, page = book.serve("ann", "GET", [], {"If-None-Match": tag},
                                         {"type": "SERVER", "from": ID[:-1] + "3"}, b"")
            self.assertEqual((status, len(page["entries"])), (200, 1))
            self.assertEqual(book.serve("ann", "GET", [], {"If-None-Match": tag},
                                        {"type": "SERVER"}, b"")[0], 304)
            if opaque:
                self.assertFalse(tag.strip('"').isdigit())


if __name__ == "__main__":
    unittest.main()
