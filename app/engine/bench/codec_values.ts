// The values the codec's benchmarks encode and decode, in Node (Vitest) and
// in the page's own engine (codec_page_bench.ts, run by zvhost_bench).
import { MapEntry, Value } from "../channel_value";

// A map of 20,000 entries: short ASCII keys in order, int32 values.
export const bigMap = Value.map(
  Array.from({ length: 20000 }, (_, i): MapEntry => [
    Value.string(`entry-${String(i).padStart(8, "0")}`),
    Value.int32(i),
  ]),
);
