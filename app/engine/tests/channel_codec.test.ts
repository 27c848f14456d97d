import { afterEach, describe, expect, it, vi } from "vitest";
import {
  ChannelValue,
  ChannelValueError,
  MapEntry,
  NULL,
  Value,
  asInt32,
  asText,
  compareValues,
  mapGet,
} from "../channel_value";
import {
  MAX_DEPTH,
  ValueReader,
  ValueWriter,
  decodeMethodCall,
  decodeReply,
  decodeValue,
  encodeErrorReply,
  encodeMethodCall,
  encodeSuccessReply,
  encodeValue,
} from "../channel_codec";
import { fromHex, loadChannelVectors, toHex } from "./channel_vectors";

function encodeAll(values: ChannelValue[]): Uint8Array {
  const w = new ValueWriter();
  for (const v of values) w.value(v);
  return w.bytes();
}

function decodeAll(bytes: Uint8Array): ChannelValue[] {
  const r = new ValueReader(bytes);
  const out: ChannelValue[] = [];
  do out.push(r.value());
  while (!r.atEnd);
  return out;
}

// Doubles compare numerically, so -0 and 0 would pass as equal: the bytes
// tell them apart.
function expectSame(got: ChannelValue[], want: ChannelValue[]): void {
  expect(got.length).toBe(want.length);
  got.forEach((g, i) => {
    expect(compareValues(g, want[i]!)).toBe(0);
    expect(toHex(encodeValue(g))).toBe(toHex(encodeValue(want[i]!)));
  });
}

afterEach(() => vi.restoreAllMocks());

const vectors = loadChannelVectors();

describe("shared vectors", () => {
  it.each(vectors.filter((v) => v.mode === "both" || v.mode === "encode"))("encodes $name", (v) => {
    const bytes = encodeAll(v.values);
    expect(bytes.length).toBe(v.length);
    expect(toHex(bytes.subarray(0, v.bytes.length))).toBe(toHex(v.bytes));
    if (v.mode === "both") expectSame(decodeAll(bytes), v.values);
  });

  it.each(vectors.filter((v) => v.mode === "decode"))("decodes $name", (v) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const values = decodeAll(v.bytes);
    expectSame(values, v.values);
    expect(toHex(encodeAll(values))).toBe(toHex(v.canonical));
  });

  it.each(vectors.filter((v) => v.mode === "error"))("refuses $name", (v) => {
    expect(() => decodeAll(v.bytes)).toThrow(ChannelValueError);
  });
});

describe("reading", () => {
  // A reader that passes over values ends where one that builds them does,
  // and refuses what it refuses.
  it.each(vectors.filter((v) => v.mode !== "encode"))("skips as it reads: $name", (v) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const built = new ValueReader(v.bytes);
    const skipped = new ValueReader(v.bytes);
    for (;;) {
      let ends: number | Error;
      try {
        if (built.atEnd) break;
        built.value();
        ends = built.position;
      } catch (e) {
        ends = e as Error;
      }
      if (ends instanceof Error) {
        expect(() => skipped.skip()).toThrow(ChannelValueError);
        break;
      }
      skipped.skip();
      expect(skipped.position).toBe(ends);
    }
  });

  it("matches a text among known keys by its bytes, and refuses other values there", () => {
    const keys = ["name", "uuid", "naïve"].map((k) => new TextEncoder().encode(k));
    const r = new ValueReader(
      encodeAll([
        Value.string("uuid"),
        Value.string("naïve"),
        Value.string("nam"),
        Value.string("names"),
        Value.int32(1),
      ]),
    );
    expect([r.textIndex(keys), r.textIndex(keys), r.textIndex(keys), r.textIndex(keys)]).toEqual([
      1, 2, -1, -1,
    ]);
    expect(() => r.textIndex(keys)).toThrow(ChannelValueError);
  });

  it("reads booleans and integers bare, leaving other kinds and refusing a cut one", () => {
    const r = new ValueReader(
      encodeAll([
        Value.bool(true),
        Value.bool(false),
        Value.int32(-7),
        Value.int64(-(2n ** 63n)),
        Value.string("1"),
        Value.int64(5n),
      ]),
    );
    expect([r.boolValue(), r.boolValue(), r.boolValue()]).toEqual([true, false, undefined]);
    expect([r.integerValue(), r.integerValue(), r.integerValue()]).toEqual([
      -7n,
      -(2n ** 63n),
      undefined,
    ]);
    expect(r.boolValue()).toBe(undefined);
    expect(r.textValue()).toBe("1");
    const cut = new ValueReader(encodeValue(Value.int64(5n)).subarray(0, 8));
    expect(() => cut.integerValue()).toThrow(ChannelValueError);
    expect(cut.position).toBe(0);
  });

  it("reports an unknown type and goes on at the next byte", () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    expectSame(decodeAll(fromHex("0f ff 02")), [NULL, NULL, Value.bool(false)]);
    expect(log.mock.calls).toEqual([
      ["Unknown type in StandardCodecSerializer::ReadValueOfType: 15"],
      ["Unknown type in StandardCodecSerializer::ReadValueOfType: 255"],
    ]);
  });

  it("fails on every truncation of a valid message", () => {
    const whole = encodeValue(
      Value.map([
        [Value.string("key"), Value.doubles(Float64Array.of(1.5, -2))],
        [
          Value.int32(7),
          Value.list([Value.bool(true), Value.floats(Float32Array.of(1)), Value.int64(-1n)]),
        ],
      ]),
    );
    for (let n = 0; n < whole.length; n++)
      expect(() => decodeValue(whole.subarray(0, n)), `cut at ${n}`).toThrow(ChannelValueError);
  });

  it("refuses nesting deeper than the limit", () => {
    const deep = new Uint8Array(2 * 100000 + 1);
    for (let i = 0; i < 100000; i++) deep.set([0x0c, 0x01], 2 * i);
    expect(() => decodeValue(deep)).toThrow(/nested too deeply/);
    const ok: number[] = [];
    for (let i = 0; i < MAX_DEPTH; i++) ok.push(0x0d, 0x01, 0x00);
    ok.push(0x00);
    expect(decodeValue(Uint8Array.from(ok)).kind).toBe("map");
  });

  it("reads values at any byte offset of a buffer", () => {
    const inner = encodeAll([Value.bool(true), Value.doubles(Float64Array.of(2.5))]);
    const outer = new Uint8Array(inner.length + 3);
    outer.set(inner, 3);
    expectSame(decodeAll(outer.subarray(3)), [
      Value.bool(true),
      Value.doubles(Float64Array.of(2.5)),
    ]);
  });
});

describe("values", () => {
  it("keeps 64-bit integers exact beyond 2^53", () => {
    const id = 2n ** 62n + 1n;
    expect(decodeValue(encodeValue(Value.int64(id)))).toEqual({ kind: "int64", value: id });
  });

  it.each([
    [() => Value.int32(2 ** 31)],
    [() => Value.int32(1.5)],
    [() => Value.int64(2n ** 63n)],
    [() => encodeValue(Value.string("a\u0000b"))],
  ])("refuses what the native side cannot hold (%#)", (make) => {
    expect(make).toThrow(ChannelValueError);
  });

  it("reading another kind throws", () => {
    expect(() => asText(Value.int32(1))).toThrow("Channel value holds int32, not string");
    expect(asInt32(Value.int32(3))).toBe(3);
  });

  it("finds map entries by key", () => {
    const m = Value.map([
      [Value.string("b"), Value.int32(2)],
      [Value.string("a"), Value.int32(1)],
      [Value.string("a"), Value.int32(9)],
    ]);
    expect(mapGet(m, Value.string("a"))).toEqual(Value.int32(1));
    expect(mapGet(m, Value.string("c"))).toBeUndefined();
  });

  it("orders strings by UTF-8 bytes", () => {
    // U+FF61 sorts before U+1F600 in code points and bytes, after it in UTF-16 units.
    expect(compareValues(Value.string("\uff61"), Value.string("\u{1f600}"))).toBeLessThan(0);
    expect(compareValues(Value.string("x\uff61"), Value.string("x\u{1f600}"))).toBeLessThan(0);
    expect(compareValues(Value.string("x\u{1f600}"), Value.string("x\uff61"))).toBeGreaterThan(0);
    expect(compareValues(Value.string("x\u{1f600}a"), Value.string("x\u{1f600}b"))).toBeLessThan(0);
    expect(compareValues(Value.string("a"), Value.string("ab"))).toBeLessThan(0);
    expect(compareValues(Value.string("ab"), Value.string("a"))).toBeGreaterThan(0);
  });

  it("reads texts short and long, ASCII or not, cut at a NUL", () => {
    const cases: [string, string][] = [
      ["05 00", ""],
      ["05 03 61 62 63", "abc"],
      ["05 04 61 00 62 63", "a"],
      ["05 04 c3 a9 00 62", "\u00e9"],
      ["05 05 61 f0 9f 98 80", "a\u{1f600}"],
    ];
    for (const [hex, text] of cases) expectSame(decodeAll(fromHex(hex)), [Value.string(text)]);
    for (const n of [63, 64, 65, 200]) {
      const long = "k".repeat(n - 1) + "\u00e9";
      expect(decodeValue(encodeValue(Value.string(long)))).toEqual(Value.string(long));
      const ascii = "k".repeat(n);
      expect(decodeValue(encodeValue(Value.string(ascii)))).toEqual(Value.string(ascii));
    }
    // Every length a short text is read at, each character in its place,
    // and a NUL cutting it at every position.
    const chars = (n: number) => Array.from({ length: n }, (_, i) => 0x21 + ((i * 7) % 94));
    for (let n = 0; n <= 70; n++) {
      const text = String.fromCharCode(...chars(n));
      expect(decodeValue(encodeValue(Value.string(text)))).toEqual(Value.string(text));
      const bytes = Uint8Array.of(7, n, ...chars(n));
      for (let nul = 0; nul < n; nul++) {
        const cut = bytes.slice();
        cut[2 + nul] = 0;
        expect(decodeValue(cut)).toEqual(Value.string(text.slice(0, nul)));
      }
    }
  });

  it("keeps maps in order as sent, with ASCII and other keys", () => {
    const entries: MapEntry[] = ["a", "b", "z", "\u00e9", "\u{1f600}"].map((k, i) => [
      Value.string(k),
      Value.int32(i),
    ]);
    const m = Value.map(entries);
    expect(decodeValue(encodeValue(m))).toEqual(m);
    const shuffled: MapEntry[] = [entries[3]!, entries[0]!, entries[4]!, entries[2]!, entries[1]!];
    expect(decodeValue(encodeValue({ kind: "map", value: shuffled }))).toEqual(m);
  });

  it("reads maps sent out of order sorted, the first of equal keys kept", () => {
    // A map of three string keys "b", "a", "a" with int32 values 2, 1, 9.
    const bytes = fromHex(
      "0d 03 05 01 62 03 02 00 00 00 05 01 61 03 01 00 00 00 05 01 61 03 09 00 00 00",
    );
    expectSame(decodeAll(bytes), [
      Value.map([
        [Value.string("a"), Value.int32(1)],
        [Value.string("b"), Value.int32(2)],
      ]),
    ]);
  });
});

// Random values of every kind, nested a few levels; seeded, so a failure repeats.
function maker(seed: number) {
  let s = seed >>> 0;
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const pick = (lo: number, hi: number) => lo + Math.floor(next() * (hi - lo + 1));
  const dbl = () => [0, -0, Infinity, (next() - 0.5) * 2e9][pick(0, 3)]!;
  const i64 = () =>
    BigInt.asIntN(64, (BigInt(pick(0, 2 ** 32 - 1)) << 32n) | BigInt(pick(0, 2 ** 32 - 1)));
  const make = (depth: number): ChannelValue => {
    switch (pick(0, depth > 0 ? 12 : 10)) {
      case 0:
        return NULL;
      case 1:
        return Value.bool(pick(0, 1) === 1);
      case 2:
        return Value.int32(pick(-(2 ** 31), 2 ** 31 - 1));
      case 3:
        return Value.int64(i64());
      case 4:
        return Value.double(dbl());
      case 5:
        return Value.string(
          Array.from({ length: pick(0, 40) }, () => String.fromCodePoint(pick(1, 0xd7ff))).join(""),
        );
      case 6:
        return Value.bytes(Uint8Array.from({ length: pick(0, 300) }, () => pick(0, 255)));
      case 7:
        return Value.int32s(
          Int32Array.from({ length: pick(0, 20) }, () => pick(-(2 ** 31), 2 ** 31 - 1)),
        );
      case 8:
        return Value.int64s(BigInt64Array.from({ length: pick(0, 20) }, i64));
      case 9:
        return Value.doubles(Float64Array.from({ length: pick(0, 20) }, dbl));
      case 10:
        return Value.floats(Float32Array.from({ length: pick(0, 20) }, dbl));
      case 11:
        return Value.list(Array.from({ length: pick(0, 6) }, () => make(depth - 1)));
      default:
        return Value.map(
          Array.from({ length: pick(0, 6) }, (): MapEntry => [make(depth - 1), make(depth - 1)]),
        );
    }
  };
  return make;
}

describe("round trip", () => {
  it("random values come back the same at every alignment", () => {
    for (let seed = 1; seed <= 300; seed++) {
      const value = maker(seed)(3);
      const values = [...new Array<ChannelValue>(seed % 8).fill(Value.bool(true)), value];
      const bytes = encodeAll(values);
      const back = decodeAll(bytes);
      expectSame(back, values);
      expect(toHex(encodeAll(back)), `seed ${seed}`).toBe(toHex(bytes));
    }
  });
});

describe("messages", () => {
  it("carries method calls and replies", () => {
    expect(toHex(encodeMethodCall("startApp"))).toBe("0708737461727441707000");
    expect(decodeMethodCall(encodeMethodCall("m", Value.int32(4)))).toEqual({
      method: "m",
      args: Value.int32(4),
    });
    expect(toHex(encodeSuccessReply(Value.bool(true)))).toBe("0001");
    expect(decodeReply(new Uint8Array())).toEqual({ kind: "notImplemented" });
    expect(decodeReply(encodeErrorReply("error", "boom"))).toEqual({
      kind: "error",
      code: "error",
      message: "boom",
      details: NULL,
    });
  });

  it.each(["", "07 00 00", "03 01000000 00", "07 01 6d"])("refuses the call %s", (hex) => {
    expect(() => decodeMethodCall(fromHex(hex))).toThrow(ChannelValueError);
  });
});
