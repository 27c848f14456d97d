// @vitest-environment node
// Encoding and decoding of large values against a plain copy of the same
// number of bytes, in Node; zvhost_bench runs the map in the page's engine.
import { describe } from "vitest";
import { bench } from "../../tests/bench";
import { ChannelValue, Value } from "../channel_value";
import { decodeValue, encodeValue } from "../channel_codec";
import { bigMap } from "./codec_values";

const SIZE = 4 << 20;
const bytes = Value.bytes(Uint8Array.from({ length: SIZE }, (_, i) => (i * 31) & 0xff));
const int64s = Value.int64s(
  BigInt64Array.from({ length: SIZE / 8 }, (_, i) => BigInt(i) * 0x9e3779b9n),
);

function pair(name: string, value: ChannelValue) {
  const encoded = encodeValue(value);
  describe(`${name} (${encoded.length} bytes)`, () => {
    bench("copy (baseline)", () => {
      encoded.slice();
    });
    bench("encode", () => {
      encodeValue(value);
    });
    bench("decode", () => {
      decodeValue(encoded);
    });
  });
}

pair("byte list", bytes);
pair("int64 list", int64s);
pair("map of 20000 entries", bigMap);
