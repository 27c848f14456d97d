// The codec in the page's own engine: a script of its own (never part of the
// bundle) that zvhost_bench runs in a plain web view. Each call runs the work
// n times and answers the milliseconds it took by the page's clock.
import { compareValues } from "../channel_value";
import { decodeValue, encodeValue } from "../channel_codec";
import { bigMap } from "./codec_values";

const encoded = encodeValue(bigMap);

function timed(n: number, work: () => unknown): number {
  const start = performance.now();
  for (let i = 0; i < n; i++) work();
  return performance.now() - start;
}

(globalThis as Record<string, unknown>).qtmCodecBench = {
  size: encoded.length,
  // The map comes back as it went.
  check: () => compareValues(decodeValue(encoded), bigMap) === 0,
  encode: (n: number) => timed(n, () => encodeValue(bigMap)),
  decode: (n: number) => timed(n, () => decodeValue(encoded)),
};
