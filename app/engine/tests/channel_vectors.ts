// The shared byte vectors of the channel encoding (testdata/channel_values.json),
// also read by the native tests.
import { readFileSync } from "node:fs";
import { ChannelValue, MapEntry, NULL, Value } from "../channel_value";

export interface ChannelVector {
  name: string;
  mode: "both" | "decode" | "encode" | "error";
  bytes: Uint8Array; // the prefix only, for long ones
  length: number;
  canonical: Uint8Array;
  values: ChannelValue[];
}

type Desc = [string, ...unknown[]];

interface RawVector {
  name: string;
  mode: ChannelVector["mode"];
  hex?: string;
  prefix?: string;
  length?: number;
  canonical?: string;
  values?: Desc[];
}

export function fromHex(hex: string): Uint8Array {
  const digits = hex.replace(/\s+/g, "");
  const out = new Uint8Array(digits.length / 2);
  for (let i = 0; i < out.length; i++) out[i] = parseInt(digits.slice(2 * i, 2 * i + 2), 16);
  return out;
}

export function toHex(bytes: Uint8Array): string {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

function valueOf(desc: Desc): ChannelValue {
  const [kind, c] = desc;
  switch (kind) {
    case "null":
      return NULL;
    case "bool":
      return Value.bool(c as boolean);
    case "int32":
      return Value.int32(c as number);
    case "int64":
      return Value.int64(BigInt(c as string));
    case "double":
      return Value.double(Number(c));
    case "string":
      // The native side's null string is written as null.
      return c === null ? NULL : Value.string(c as string);
    case "bytes":
      return Value.bytes(fromHex(c as string));
    case "zeros":
      return Value.bytes(new Uint8Array(c as number));
    case "int32s":
      return Value.int32s(Int32Array.from(c as number[]));
    case "int64s":
      return Value.int64s(BigInt64Array.from((c as string[]).map((x) => BigInt(x))));
    case "doubles":
      return Value.doubles(Float64Array.from((c as string[]).map(Number)));
    case "floats":
      return Value.floats(Float32Array.from((c as string[]).map(Number)));
    case "list":
      return Value.list((c as Desc[]).map(valueOf));
    case "repeat":
      return Value.list(new Array<ChannelValue>(c as number).fill(valueOf(desc[2] as Desc)));
    case "map":
      return Value.map((c as [Desc, Desc][]).map(([k, v]): MapEntry => [valueOf(k), valueOf(v)]));
    default:
      throw new Error(`unknown kind in vector file: ${kind}`);
  }
}

export function loadChannelVectors(): ChannelVector[] {
  const dir = process.env["QTM_TESTDATA"];
  if (!dir) throw new Error("QTM_TESTDATA is not set (vite.config.ts sets it)");
  const raw = JSON.parse(readFileSync(`${dir}/channel_values.json`, "utf8")) as {
    vectors: RawVector[];
  };
  return raw.vectors.map((v) => {
    const bytes = fromHex(v.prefix ?? v.hex ?? "");
    return {
      name: v.name,
      mode: v.mode,
      bytes,
      length: v.length ?? bytes.length,
      canonical: fromHex(v.canonical ?? ""),
      values: (v.values ?? []).map(valueOf),
    };
  });
}
