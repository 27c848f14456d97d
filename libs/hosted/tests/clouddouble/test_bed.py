import unittest

import bed
import package
from bed import BedError, Time, Unknown, UnknownComposite


def h(text):
    return bytes.fromhex(text.replace(" ", ""))


class BedVectors(unittest.TestCase):
    def test_empty_map(self):
        self.assertEqual(bed.encode({}), h("E0 01 00"))
        self.assertEqual(bed.decode(h("E0 01 00")), {})

    def test_second_key_is_a_reference(self):
        data = bed.encode({"a": 1, "b": "a"})
        self.assertEqual(data, h("E0 01 04 80 01 61 01 01 80 01 62 00 00"))
        self.assertEqual(bed.decode(data), {"a": 1, "b": "a"})

    def test_integer_widths(self):
        for value, tag in ((127, 0x01), (128, 0x21), (-129, 0x21), (32768, 0x41),
                           (2**31, 0x61), (-1, 0x01), (-2**63, 0x61)):
            with self.subTest(value=value):
                data = bed.encode(value)
                self.assertEqual(data[0], tag)
                self.assertEqual(bed.decode(data, top_level=False), value)

    def test_text_lengths(self):
        self.assertEqual(bed.encode("x" * 255)[:2], h("80 FF"))
        self.assertEqual(bed.encode("x" * 256)[:3], h("A0 01 00"))
        self.assertEqual(bed.encode("x" * 65536)[:5], h("C0 00 01 00 00"))

    def test_references_past_255_take_two_bytes(self):
        texts = ["t%d" % i for i in range(257)]
        data = bed.encode(texts + [texts[255], texts[256]])
        self.assertTrue(data.endswith(h("00 FF 20 01 00")))
        self.assertEqual(bed.decode(data, top_level=False), texts + [texts[255], texts[256]])

    def test_top_level_must_be_a_map(self):
        self.assertEqual(bed.decode(h("E1 01 00"), top_level=False), [])
        with self.assertRaisesRegex(BedError, "^Unexpected BED type$"):
            bed.decode(h("E1 01 00"))

    def test_nesting_limit(self):
        def nested(n):
            return h("E1 01 01") * (n - 1) + h("E1 01 00")

        self.assertIsInstance(bed.decode(nested(31), top_level=False), list)
        with self.assertRaisesRegex(BedError, "^Unsupported nesting$"):
            bed.decode(nested(32), top_level=False)

    def test_times(self):
        t = Time(bed.TICKS_PER_SECOND * 86400 * 365 * 400 + 1234 * 10000)
        data = bed.encode(t)
        self.assertEqual(data[0], 0x62)
        self.assertEqual(bed.decode(data, top_level=False), t)
        packed = int.from_bytes(data[1:], "big")
        for bad in (packed & ~(0x3FF << 11) | 1000 << 11,  # milliseconds 1000
                    packed & ~(0xF << 43) | 13 << 43,  # month 13
                    packed | 1 << 61):
            with self.subTest(packed=hex(bad)):
                with self.assertRaisesRegex(BedError, "^BED decode error$"):
                    bed.decode(b"\x62" + bad.to_bytes(8, "big"), top_level=False)
        self.assertEqual(bed.decode(h("42 00 00 00 07"), top_level=False),
                         Unknown(h("42 00 00 00 07")))

    def test_offset_moves_the_instant(self):
        packed = int.from_bytes(bed.encode(Time(0))[1:], "big")
        # 60 minutes east of UTC: the same local time is an hour earlier.
        t = bed.decode(b"\x62" + (packed | 60).to_bytes(8, "big"), top_level=False)
        self.assertEqual(t.ticks, -3600 * bed.TICKS_PER_SECOND)

    def test_unknown_types_round_trip(self):
        for raw in ("04 07", "82 02 AA BB", "E5 01 02 01 05 80 01 61"):
            with self.subTest(raw=raw):
                v = bed.decode(h(raw), top_level=False)
                self.assertEqual(bed.encode(v), h(raw))
        v = bed.decode(h("E5 21 00 02 01 05 01 06"), top_level=False)
        self.assertEqual(v, UnknownComposite(5, [5, 6]))
        self.assertEqual(bed.encode(v), h("E5 01 02 01 05 01 06"))

    def test_map_errors(self):
        with self.assertRaisesRegex(BedError, "^BED decode error$"):
            bed.decode(h("E0 01 04 80 01 61 01 01 00 00 01 02"))
        with self.assertRaisesRegex(BedError, "^BED map bad length$"):
            bed.decode(h("E0 01 03 80 01 61 01 01 01 01"))

    def test_size_limit(self):
        with self.assertRaisesRegex(BedError, "^BED variable data too large$"):
            bed.decode(h("81 64") + bytes(100), top_level=False, limit=100)
        self.assertEqual(len(bed.decode(h("81 60") + bytes(96), top_level=False, limit=100)), 96)

    def test_content_types(self):
        for ctype in (bed.CONTENT_TYPE, "application/octet-stream",
                      "  APPLICATION/OCTET-STREAM \r\n"):
            self.assertEqual(bed.decode(h("E0 01 00"), content_type=ctype), {})
        with self.assertRaisesRegex(BedError, "^Unknown Content-Type$"):
            bed.decode(h("E0 01 00"), content_type="application/json")

    def test_other_errors(self):
        cases = {
            "E0 01 02 80 01 61": "Truncated BED",
            "E0 01 00 00": "Trailing bytes after BED",
            "E0 01 02 80 01 61 03 02": "BED decode error",
            "E0 01 02 00 05 01 01": "BED decode error",
            "E0 01 02 80 02 C3 28 01 01": "BED decode error",
            "E1 01 FF": "BED composite bad length",
            "E0 80 00": "Unexpected BED type",
        }
        for raw, message in cases.items():
            with self.subTest(raw=raw):
                with self.assertRaisesRegex(BedError, "^%s$" % message):
                    bed.decode(h(raw))

    def test_find_encoded_value_keeps_received_bytes(self):
        doc = bed.encode({"k": "k", "any/signed-data": {"k": 1}})
        start, end = bed.find_encoded_value(doc, "any/signed-data")
        self.assertEqual(doc[start:end], h("E0 01 02 00 00 01 01"))
        with self.assertRaisesRegex(BedError, "^BED key 'x' not found$"):
            bed.find_encoded_value(doc, "x")
        with self.assertRaisesRegex(BedError, "^BED data not a map$"):
            bed.find_encoded_value(h("E1 01 00"), "x")

    def test_json_form_round_trip(self):
        v = {"a": b"\x01", "t": Time(5), "s": [True, "x", -3], "u": Unknown(h("04 01"))}
        self.assertEqual(bed.from_json(bed.to_json(v)), v)


class PackageLayout(unittest.TestCase):
    def test_empty_package(self):
        self.assertEqual(package.write({}),
                         h("2E BE DE E0 00 00 00 14 00 00 00 00 00 00 00 14 F1 04 EA CE"))

    def test_sections_in_name_order(self):
        data = package.write({"b": b"2", "a": b"1"})
        self.assertEqual(list(package.read(data)), ["a", "b"])
        self.assertEqual(data[8:13], h("00 00 00 01 61"))
        self.assertEqual(len(data), 20 + 2 * (8 + 1 + 1))

    def test_name_limits(self):
        package.write({"n" * 63: b""})
        with self.assertRaises(ValueError):
            package.write({"n" * 64: b""})


if __name__ == "__main__":
    unittest.main()
