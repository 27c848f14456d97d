import {
  ChannelValueError,
  asList,
  asMap,
  asText,
  type ChannelValue,
} from "../engine/channel_value";

// An integer the native side sent, as either integer kind.
export function asInteger(value: ChannelValue): number {
  if (value.kind === "int32") return value.value;
  if (value.kind === "int64") {
    const n = Number(value.value);
    if (!Number.isSafeInteger(n)) throw new ChannelValueError(`${value.value} is out of range`);
    return n;
  }
  throw new ChannelValueError(`Channel value holds ${value.kind}, not an integer`);
}

// The first n integers of a list (any longer list is accepted).
export function integers(value: ChannelValue, n: number): number[] {
  const all = listOfIntegers(value);
  if (all.length < n) throw new ChannelValueError(`Expected ${n} integers, got ${all.length}`);
  return all.slice(0, n);
}

// The integers of a list value or of a typed integer list.
export function listOfIntegers(value: ChannelValue): number[] {
  if (value.kind === "int32s") return Array.from(value.value);
  if (value.kind === "int64s")
    return Array.from(value.value, (v) => asInteger({ kind: "int64", value: v }));
  return asList(value).map(asInteger);
}

// The element at index i of a list value, as text.
export function textAt(value: ChannelValue, i: number): string {
  const item = asList(value)[i];
  if (!item) throw new ChannelValueError(`Expected at least ${i + 1} elements`);
  return asText(item);
}

// The entries of a map value by their text keys; a key of another kind is
// an error.
export function textKeyed(value: ChannelValue): Map<string, ChannelValue> {
  const entries = new Map<string, ChannelValue>();
  for (const [k, v] of asMap(value)) entries.set(asText(k), v);
  return entries;
}

// Typed reads of a record sent as a map with text keys: a required entry
// that is missing, or an entry of the wrong kind, is an error.
export class RecordEntries {
  readonly map: Map<string, ChannelValue>;

  constructor(
    value: ChannelValue,
    private readonly what: string,
  ) {
    this.map = textKeyed(value);
  }

  required(key: string): ChannelValue {
    const v = this.map.get(key);
    if (v === undefined) throw new ChannelValueError(`${this.what} without ${key}`);
    return v;
  }

  text(key: string): string {
    return asText(this.required(key));
  }

  // Missing and null both read as null.
  textOrNull(key: string): string | null {
    const v = this.map.get(key);
    return v === undefined || v.kind === "null" ? null : asText(v);
  }
}
