// Values that cross a channel between the native side and the interface.
// Integer kinds are kept apart from doubles, and 64-bit integers are BigInt:
// file times and ids do not fit in 53 bits.

export type ChannelValue =
  | { readonly kind: "null" }
  | { readonly kind: "bool"; readonly value: boolean }
  | { readonly kind: "int32"; readonly value: number }
  | { readonly kind: "int64"; readonly value: bigint }
  | { readonly kind: "double"; readonly value: number }
  | { readonly kind: "string"; readonly value: string }
  | { readonly kind: "bytes"; readonly value: Uint8Array }
  | { readonly kind: "int32s"; readonly value: Int32Array }
  | { readonly kind: "int64s"; readonly value: BigInt64Array }
  | { readonly kind: "doubles"; readonly value: Float64Array }
  | { readonly kind: "list"; readonly value: readonly ChannelValue[] }
  | { readonly kind: "map"; readonly value: readonly MapEntry[] }
  | { readonly kind: "floats"; readonly value: Float32Array };

export type MapEntry = readonly [ChannelValue, ChannelValue];
export type ChannelKind = ChannelValue["kind"];
type WithValue = Exclude<ChannelValue, { kind: "null" }>;
type ValueKind = WithValue["kind"];
type ValueOf<K extends ValueKind> = Extract<WithValue, { kind: K }>["value"];

export class ChannelValueError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "ChannelValueError";
  }
}

// Kind numbers decide the order of values, as on the native side.
const kindOrder: Record<ChannelKind, number> = {
  null: 0,
  bool: 1,
  int32: 2,
  int64: 3,
  double: 4,
  string: 5,
  bytes: 6,
  int32s: 7,
  int64s: 8,
  doubles: 9,
  list: 10,
  map: 11,
  floats: 12,
};

const INT32_MIN = -0x80000000;
const INT32_MAX = 0x7fffffff;
const INT64_MIN = -(1n << 63n);
const INT64_MAX = (1n << 63n) - 1n;

export const NULL: ChannelValue = Object.freeze({ kind: "null" });

export const Value = {
  null: (): ChannelValue => NULL,
  bool: (value: boolean): ChannelValue => ({ kind: "bool", value }),
  int32: (value: number): ChannelValue => {
    if (!Number.isInteger(value) || value < INT32_MIN || value > INT32_MAX)
      throw new ChannelValueError(`${value} is not a 32-bit integer`);
    return { kind: "int32", value };
  },
  int64: (value: bigint): ChannelValue => {
    if (value < INT64_MIN || value > INT64_MAX)
      throw new ChannelValueError(`${value} is not a 64-bit integer`);
    return { kind: "int64", value };
  },
  double: (value: number): ChannelValue => ({ kind: "double", value }),
  string: (value: string): ChannelValue => ({ kind: "string", value }),
  bytes: (value: Uint8Array): ChannelValue => ({ kind: "bytes", value }),
  int32s: (value: Int32Array): ChannelValue => ({ kind: "int32s", value }),
  int64s: (value: BigInt64Array): ChannelValue => ({ kind: "int64s", value }),
  doubles: (value: Float64Array): ChannelValue => ({ kind: "doubles", value }),
  floats: (value: Float32Array): ChannelValue => ({ kind: "floats", value }),
  list: (value: readonly ChannelValue[]): ChannelValue => ({ kind: "list", value }),
  // Entries are kept in key order, each key once (the first one given stays).
  map: (entries: Iterable<MapEntry>): ChannelValue => ({
    kind: "map",
    value: sortEntries(entries),
  }),
};

function as<K extends ValueKind>(value: ChannelValue, kind: K): ValueOf<K> {
  if (value.kind !== kind)
    throw new ChannelValueError(`Channel value holds ${value.kind}, not ${kind}`);
  return (value as Extract<WithValue, { kind: K }>).value as ValueOf<K>;
}

export const asBool = (v: ChannelValue): boolean => as(v, "bool");
export const asInt32 = (v: ChannelValue): number => as(v, "int32");
export const asInt64 = (v: ChannelValue): bigint => as(v, "int64");
export const asDouble = (v: ChannelValue): number => as(v, "double");
export const asText = (v: ChannelValue): string => as(v, "string");
export const asBytes = (v: ChannelValue): Uint8Array => as(v, "bytes");
export const asList = (v: ChannelValue): readonly ChannelValue[] => as(v, "list");
export const asMap = (v: ChannelValue): readonly MapEntry[] => as(v, "map");

// The value under a key of a map value, or undefined.
export function mapGet(map: ChannelValue, key: ChannelValue): ChannelValue | undefined {
  for (const [k, v] of asMap(map)) if (compareValues(k, key) === 0) return v;
  return undefined;
}

function cmp<T extends number | bigint>(a: T, b: T): number {
  // NaN orders after every number and equal to itself.
  const na = typeof a === "number" && Number.isNaN(a);
  const nb = typeof b === "number" && Number.isNaN(b);
  if (na || nb) return na === nb ? 0 : na ? 1 : -1;
  return a < b ? -1 : b < a ? 1 : 0;
}

// Code point order is the byte order of UTF-8, which the native side compares.
function compareStrings(a: string, b: string): number {
  if (a === b) return 0;
  // UTF-16 units order as code points up to the first difference unless a
  // surrogate stands there.
  const n = Math.min(a.length, b.length);
  let k = 0;
  while (k < n && a.charCodeAt(k) === b.charCodeAt(k)) k++;
  if (k === n) return a.length < b.length ? -1 : 1;
  const ua = a.charCodeAt(k);
  const ub = b.charCodeAt(k);
  if ((ua < 0xd800 || ua > 0xdfff) && (ub < 0xd800 || ub > 0xdfff)) return ua < ub ? -1 : 1;
  let i = 0;
  let j = 0;
  while (i < a.length && j < b.length) {
    const ca = a.codePointAt(i)!;
    const cb = b.codePointAt(j)!;
    if (ca !== cb) return ca < cb ? -1 : 1;
    i += ca > 0xffff ? 2 : 1;
    j += cb > 0xffff ? 2 : 1;
  }
  return (i < a.length ? 1 : 0) - (j < b.length ? 1 : 0);
}

function compareArrays<T>(a: ArrayLike<T>, b: ArrayLike<T>, elem: (x: T, y: T) => number): number {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) {
    const c = elem(a[i]!, b[i]!);
    if (c !== 0) return c;
  }
  return cmp(a.length, b.length);
}

// Negative, zero or positive: by kind, then by content.
export function compareValues(a: ChannelValue, b: ChannelValue): number {
  if (a.kind !== b.kind) return cmp(kindOrder[a.kind], kindOrder[b.kind]);
  switch (a.kind) {
    case "null":
      return 0;
    case "bool":
      return cmp(Number(a.value), Number(as(b, "bool")));
    case "int32":
    case "double":
      return cmp(a.value, (b as { value: number }).value);
    case "int64":
      return cmp(a.value, as(b, "int64"));
    case "string":
      return compareStrings(a.value, as(b, "string"));
    case "bytes":
    case "int32s":
    case "doubles":
    case "floats":
      return compareArrays(a.value, (b as { value: ArrayLike<number> }).value, cmp);
    case "int64s":
      return compareArrays(a.value, as(b, "int64s"), cmp);
    case "list":
      return compareArrays(a.value, as(b, "list"), compareValues);
    case "map":
      return compareArrays(a.value, as(b, "map"), (x, y) => {
        const c = compareValues(x[0], y[0]);
        return c !== 0 ? c : compareValues(x[1], y[1]);
      });
  }
}

export function sortEntries(entries: Iterable<MapEntry>): MapEntry[] {
  const sorted: MapEntry[] = [];
  let inOrder = true;
  for (const e of entries) {
    if (inOrder && sorted.length > 0 && compareValues(sorted[sorted.length - 1]![0], e[0]) >= 0)
      inOrder = false;
    sorted.push(e);
  }
  // What the native side sends is already in order, each key once.
  if (inOrder) return sorted;
  // A stable sort keeps the first of equal keys ahead, and only it survives.
  sorted.sort((x, y) => compareValues(x[0], y[0]));
  return sorted.filter((e, i) => i === 0 || compareValues(sorted[i - 1]![0], e[0]) !== 0);
}
