// The engine's standard binary encoding of channel values: one type byte,
// then the payload, little-endian, with doubles and typed lists aligned to
// their element width counted from the start of the message.
import {
  ChannelValue,
  ChannelValueError,
  MapEntry,
  NULL,
  asText,
  compareValues,
  sortEntries,
} from "./channel_value";

const T_NULL = 0;
const T_TRUE = 1;
const T_FALSE = 2;
const T_INT32 = 3;
const T_INT64 = 4;
const T_LARGE_INT = 5;
const T_DOUBLE = 6;
const T_STRING = 7;
const T_BYTES = 8;
const T_INT32S = 9;
const T_INT64S = 10;
const T_DOUBLES = 11;
const T_LIST = 12;
const T_MAP = 13;
const T_FLOATS = 14;

// Lists and maps nested deeper are refused: reading recurses.
export const MAX_DEPTH = 256;

const encoder = new TextEncoder();
const decoder = new TextDecoder();

export class ValueWriter {
  private buf = new Uint8Array(256);
  private view = new DataView(this.buf.buffer);
  private pos = 0;

  get length(): number {
    return this.pos;
  }

  bytes(): Uint8Array {
    return this.buf.slice(0, this.pos);
  }

  private room(n: number): void {
    if (this.pos + n <= this.buf.length) return;
    let size = this.buf.length * 2;
    while (size < this.pos + n) size *= 2;
    const grown = new Uint8Array(size);
    grown.set(this.buf.subarray(0, this.pos));
    this.buf = grown;
    this.view = new DataView(grown.buffer);
  }

  u8(v: number): void {
    this.room(1);
    this.buf[this.pos++] = v;
  }

  size(n: number): void {
    if (!Number.isInteger(n) || n < 0 || n > 0xffffffff)
      throw new ChannelValueError(`size ${n} cannot be written`);
    if (n < 254) {
      this.u8(n);
    } else if (n <= 0xffff) {
      this.u8(254);
      this.room(2);
      this.view.setUint16(this.pos, n, true);
      this.pos += 2;
    } else {
      this.u8(255);
      this.room(4);
      this.view.setUint32(this.pos, n, true);
      this.pos += 4;
    }
  }

  align(width: number): void {
    const pad = (width - (this.pos % width)) % width;
    this.room(pad);
    this.buf.fill(0, this.pos, this.pos + pad);
    this.pos += pad;
  }

  block(bytes: Uint8Array): void {
    this.room(bytes.length);
    this.buf.set(bytes, this.pos);
    this.pos += bytes.length;
  }

  value(v: ChannelValue): void {
    switch (v.kind) {
      case "null":
        return this.u8(T_NULL);
      case "bool":
        return this.u8(v.value ? T_TRUE : T_FALSE);
      case "int32":
        this.u8(T_INT32);
        this.room(4);
        this.view.setInt32(this.pos, v.value, true);
        this.pos += 4;
        return;
      case "int64":
        this.u8(T_INT64);
        this.room(8);
        this.view.setBigInt64(this.pos, v.value, true);
        this.pos += 8;
        return;
      case "double":
        this.u8(T_DOUBLE);
        this.align(8);
        this.room(8);
        this.view.setFloat64(this.pos, v.value, true);
        this.pos += 8;
        return;
      case "string":
        return this.text(v.value);
      case "bytes":
        this.u8(T_BYTES);
        this.size(v.value.length);
        this.block(v.value);
        return;
      case "int32s":
        return this.typed(T_INT32S, v.value, 4);
      case "int64s":
        return this.typed(T_INT64S, v.value, 8);
      case "doubles":
        return this.typed(T_DOUBLES, v.value, 8);
      case "floats":
        return this.typed(T_FLOATS, v.value, 4);
      case "list":
        this.u8(T_LIST);
        this.size(v.value.length);
        for (const e of v.value) this.value(e);
        return;
      case "map": {
        // Map values keep their entries in key order (Value.map, the reader).
        const entries = v.value;
        this.u8(T_MAP);
        this.size(entries.length);
        for (const [k, x] of entries) {
          this.value(k);
          this.value(x);
        }
        return;
      }
    }
  }

  private text(s: string): void {
    this.u8(T_STRING);
    // Most names and keys are ASCII: those go straight into the buffer.
    let ascii = true;
    for (let i = 0; i < s.length; i++) {
      const c = s.charCodeAt(i);
      if (c === 0 || c > 0x7f) {
        ascii = false;
        break;
      }
    }
    if (ascii) {
      this.size(s.length);
      this.room(s.length);
      for (let i = 0; i < s.length; i++) this.buf[this.pos++] = s.charCodeAt(i);
      return;
    }
    const bytes = encoder.encode(s);
    if (bytes.includes(0)) throw new ChannelValueError("a channel string holds no NUL");
    this.size(bytes.length);
    this.block(bytes);
  }

  private typed(
    type: number,
    list: Int32Array | BigInt64Array | Float64Array | Float32Array,
    width: number,
  ): void {
    this.u8(type);
    this.size(list.length);
    this.align(width);
    // Typed arrays are in the platform's order, little-endian on every
    // machine this runs on, so elements go over as one block.
    this.block(new Uint8Array(list.buffer, list.byteOffset, list.byteLength));
  }
}

// Short ASCII texts (names and keys): both engines, and the page's most of
// all, make a string many times faster from a call with the characters as
// its arguments than from a list or typed array through apply, so the
// lengths of most keys get a call of their own.
const scratch: number[] = [];

function asciiText(b: Uint8Array, s: number, n: number): string {
  const f = String.fromCharCode;
  // prettier-ignore
  switch (n) {
    case 0: return "";
    case 1: return f(b[s]!);
    case 2: return f(b[s]!, b[s + 1]!);
    case 3: return f(b[s]!, b[s + 1]!, b[s + 2]!);
    case 4: return f(b[s]!, b[s + 1]!, b[s + 2]!, b[s + 3]!);
    case 5: return f(b[s]!, b[s + 1]!, b[s + 2]!, b[s + 3]!, b[s + 4]!);
    case 6: return f(b[s]!, b[s + 1]!, b[s + 2]!, b[s + 3]!, b[s + 4]!, b[s + 5]!);
    case 7: return f(b[s]!, b[s + 1]!, b[s + 2]!, b[s + 3]!, b[s + 4]!, b[s + 5]!, b[s + 6]!);
    case 8: return f(b[s]!, b[s + 1]!, b[s + 2]!, b[s + 3]!, b[s + 4]!, b[s + 5]!, b[s + 6]!, b[s + 7]!);
    case 9: return f(b[s]!, b[s + 1]!, b[s + 2]!, b[s + 3]!, b[s + 4]!, b[s + 5]!, b[s + 6]!, b[s + 7]!, b[s + 8]!);
    case 10: return f(b[s]!, b[s + 1]!, b[s + 2]!, b[s + 3]!, b[s + 4]!, b[s + 5]!, b[s + 6]!, b[s + 7]!, b[s + 8]!, b[s + 9]!);
    case 11: return f(b[s]!, b[s + 1]!, b[s + 2]!, b[s + 3]!, b[s + 4]!, b[s + 5]!, b[s + 6]!, b[s + 7]!, b[s + 8]!, b[s + 9]!, b[s + 10]!);
    case 12: return f(b[s]!, b[s + 1]!, b[s + 2]!, b[s + 3]!, b[s + 4]!, b[s + 5]!, b[s + 6]!, b[s + 7]!, b[s + 8]!, b[s + 9]!, b[s + 10]!, b[s + 11]!);
    case 13: return f(b[s]!, b[s + 1]!, b[s + 2]!, b[s + 3]!, b[s + 4]!, b[s + 5]!, b[s + 6]!, b[s + 7]!, b[s + 8]!, b[s + 9]!, b[s + 10]!, b[s + 11]!, b[s + 12]!);
    case 14: return f(b[s]!, b[s + 1]!, b[s + 2]!, b[s + 3]!, b[s + 4]!, b[s + 5]!, b[s + 6]!, b[s + 7]!, b[s + 8]!, b[s + 9]!, b[s + 10]!, b[s + 11]!, b[s + 12]!, b[s + 13]!);
    case 15: return f(b[s]!, b[s + 1]!, b[s + 2]!, b[s + 3]!, b[s + 4]!, b[s + 5]!, b[s + 6]!, b[s + 7]!, b[s + 8]!, b[s + 9]!, b[s + 10]!, b[s + 11]!, b[s + 12]!, b[s + 13]!, b[s + 14]!);
    case 16: return f(b[s]!, b[s + 1]!, b[s + 2]!, b[s + 3]!, b[s + 4]!, b[s + 5]!, b[s + 6]!, b[s + 7]!, b[s + 8]!, b[s + 9]!, b[s + 10]!, b[s + 11]!, b[s + 12]!, b[s + 13]!, b[s + 14]!, b[s + 15]!);
  }
  // Longer ones (a record's 32- or 36-character uuid) in pieces of 16:
  // cheaper than one call through apply.
  if (n <= 64) return asciiText(b, s, 16) + asciiText(b, s + 16, n - 16);
  scratch.length = n;
  for (let i = 0; i < n; i++) scratch[i] = b[s + i]!;
  return f.apply(null, scratch);
}

export class ValueReader {
  private readonly view: DataView;
  private pos = 0;
  private depth = 0;

  constructor(private readonly bytes: Uint8Array) {
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  }

  get atEnd(): boolean {
    return this.pos >= this.bytes.length;
  }

  get position(): number {
    return this.pos;
  }

  // Every read checks what is left before it takes or allocates anything.
  private need(n: number): void {
    if (n > this.bytes.length - this.pos) throw new ChannelValueError("End of message");
  }

  u8(): number {
    this.need(1);
    return this.bytes[this.pos++]!;
  }

  size(): number {
    const b = this.u8();
    if (b < 254) return b;
    if (b === 254) {
      this.need(2);
      const n = this.view.getUint16(this.pos, true);
      this.pos += 2;
      return n;
    }
    this.need(4);
    const n = this.view.getUint32(this.pos, true);
    this.pos += 4;
    return n;
  }

  private align(width: number): void {
    const pad = (width - (this.pos % width)) % width;
    this.need(pad);
    this.pos += pad;
  }

  private block(n: number): Uint8Array {
    this.need(n);
    const out = this.bytes.slice(this.pos, this.pos + n);
    this.pos += n;
    return out;
  }

  // A typed list's elements: count, padding, then count * width bytes in a
  // buffer of their own (so aligned for the typed array).
  private elements(width: number): ArrayBuffer {
    const n = this.size();
    this.align(width);
    return this.block(n * width).buffer as ArrayBuffer;
  }

  // A text of n bytes, cut at its first NUL as on the native side. Short
  // ASCII texts (names, keys) are read here: the decoder's cost per call is
  // many times theirs.
  private text(n: number): string {
    this.need(n);
    const start = this.pos;
    this.pos += n;
    const b = this.bytes;
    if (n <= 64) {
      let end = start;
      for (; end < start + n; end++) {
        const c = b[end]!;
        if (c === 0) break;
        if (c > 0x7f) return this.decodeText(start, n);
      }
      this.lastTextAscii = true;
      return asciiText(b, start, end - start);
    }
    return this.decodeText(start, n);
  }

  // Whether the last text read was ASCII (two such texts compare by <).
  private lastTextAscii = false;

  private decodeText(start: number, n: number): string {
    this.lastTextAscii = false;
    let text = this.bytes.subarray(start, start + n);
    const nul = text.indexOf(0);
    if (nul >= 0) text = text.subarray(0, nul);
    return decoder.decode(text);
  }

  value(): ChannelValue {
    return this.valueOfType(this.u8());
  }

  // The count of the list or map that comes next, for a reader that takes
  // its elements itself (a long list of records, read without building the
  // generic value of each); another value there is an error.
  listHeader(): number {
    if (this.u8() !== T_LIST) throw new ChannelValueError("Expected a list");
    const n = this.size();
    this.need(n);
    return n;
  }

  mapHeader(): number {
    if (this.u8() !== T_MAP) throw new ChannelValueError("Expected a map");
    const n = this.size();
    this.need(n * 2);
    return n;
  }

  // The index in keys (UTF-8 bytes each) of the text that comes next, or -1
  // for a text not among them: a record's keys are matched without making
  // a string of each. Another value there is an error.
  textIndex(keys: readonly Uint8Array[]): number {
    if (this.u8() !== T_STRING) throw new ChannelValueError("Expected a text");
    const n = this.size();
    this.need(n);
    const start = this.pos;
    this.pos += n;
    const b = this.bytes;
    next: for (let k = 0; k < keys.length; k++) {
      const key = keys[k]!;
      if (key.length !== n) continue;
      for (let i = 0; i < n; i++) if (b[start + i] !== key[i]) continue next;
      return k;
    }
    return -1;
  }

  // The next value when it is a text (as value() reads it, a large
  // integer's digits too), without a value object around it; undefined,
  // with nothing taken, when it is another kind.
  textValue(): string | undefined {
    this.need(1);
    const type = this.bytes[this.pos]!;
    if (type !== T_STRING && type !== T_LARGE_INT) return undefined;
    this.pos++;
    return this.text(this.size());
  }

  // The next value when it is a boolean, or an integer of 32 or 64 bits, as
  // a plain value; undefined, with nothing taken, when it is another kind.
  boolValue(): boolean | undefined {
    this.need(1);
    const type = this.bytes[this.pos]!;
    if (type !== T_TRUE && type !== T_FALSE) return undefined;
    this.pos++;
    return type === T_TRUE;
  }

  integerValue(): bigint | undefined {
    this.need(1);
    const type = this.bytes[this.pos]!;
    if (type !== T_INT32 && type !== T_INT64) return undefined;
    const width = type === T_INT32 ? 4 : 8;
    this.need(1 + width);
    const at = this.pos + 1;
    this.pos += 1 + width;
    return type === T_INT32
      ? BigInt(this.view.getInt32(at, true))
      : this.view.getBigInt64(at, true);
  }

  // Passes over the next value, checked as reading it would be, without
  // building it.
  skip(): void {
    const type = this.u8();
    switch (type) {
      case T_NULL:
      case T_TRUE:
      case T_FALSE:
        return;
      case T_INT32:
        return this.pass(4);
      case T_INT64:
        return this.pass(8);
      case T_DOUBLE:
        this.align(8);
        return this.pass(8);
      case T_LARGE_INT:
      case T_STRING:
      case T_BYTES:
        return this.pass(this.size());
      case T_INT32S:
      case T_FLOATS:
      case T_INT64S:
      case T_DOUBLES: {
        const width = type === T_INT32S || type === T_FLOATS ? 4 : 8;
        const n = this.size();
        this.align(width);
        return this.pass(n * width);
      }
      case T_LIST:
      case T_MAP: {
        const n = this.size() * (type === T_MAP ? 2 : 1);
        this.need(n);
        this.enter();
        for (let i = 0; i < n; i++) this.skip();
        this.depth--;
        return;
      }
      default:
        console.error(`Unknown type in StandardCodecSerializer::ReadValueOfType: ${type}`);
    }
  }

  private pass(n: number): void {
    this.need(n);
    this.pos += n;
  }

  valueOfType(type: number): ChannelValue {
    switch (type) {
      case T_NULL:
        return NULL;
      case T_TRUE:
        return TRUE_VALUE;
      case T_FALSE:
        return FALSE_VALUE;
      case T_INT32: {
        this.need(4);
        const value = this.view.getInt32(this.pos, true);
        this.pos += 4;
        return { kind: "int32", value };
      }
      case T_INT64: {
        this.need(8);
        const value = this.view.getBigInt64(this.pos, true);
        this.pos += 8;
        return { kind: "int64", value };
      }
      case T_DOUBLE: {
        this.align(8);
        this.need(8);
        const value = this.view.getFloat64(this.pos, true);
        this.pos += 8;
        return { kind: "double", value };
      }
      case T_LARGE_INT:
      case T_STRING:
        return { kind: "string", value: this.text(this.size()) };
      case T_BYTES:
        return { kind: "bytes", value: this.block(this.size()) };
      case T_INT32S:
        return { kind: "int32s", value: new Int32Array(this.elements(4)) };
      case T_INT64S:
        return { kind: "int64s", value: new BigInt64Array(this.elements(8)) };
      case T_DOUBLES:
        return { kind: "doubles", value: new Float64Array(this.elements(8)) };
      case T_FLOATS:
        return { kind: "floats", value: new Float32Array(this.elements(4)) };
      case T_LIST: {
        const n = this.size();
        this.need(n); // every element takes at least its type byte
        this.enter();
        const list: ChannelValue[] = [];
        for (let i = 0; i < n; i++) list.push(this.value());
        this.depth--;
        return { kind: "list", value: list };
      }
      case T_MAP: {
        const n = this.size();
        this.need(n * 2);
        this.enter();
        const entries: MapEntry[] = [];
        // What the native side sends is in key order, each key once: checked
        // on the way, and sorted only when it is not.
        let inOrder = true;
        let lastAscii = false;
        for (let i = 0; i < n; i++) {
          this.lastTextAscii = false;
          const k = this.value();
          const ascii = this.lastTextAscii && k.kind === "string";
          if (inOrder && i > 0) {
            const prev = entries[i - 1]![0];
            // ASCII keys order the same by UTF-16 units as by UTF-8 bytes.
            if (ascii && lastAscii) {
              if (!(asText(prev) < asText(k))) inOrder = false;
            } else if (compareValues(prev, k) >= 0) {
              inOrder = false;
            }
          }
          lastAscii = ascii;
          entries.push([k, this.value()]);
        }
        this.depth--;
        return { kind: "map", value: inOrder ? entries : sortEntries(entries) };
      }
      default:
        console.error(`Unknown type in StandardCodecSerializer::ReadValueOfType: ${type}`);
        return NULL;
    }
  }

  private enter(): void {
    if (this.depth >= MAX_DEPTH) throw new ChannelValueError("Channel value nested too deeply");
    this.depth++;
  }
}

// Values are never changed once made: every decoded boolean is one of two.
const TRUE_VALUE: ChannelValue = { kind: "bool", value: true };
const FALSE_VALUE: ChannelValue = { kind: "bool", value: false };

export function encodeValue(value: ChannelValue): Uint8Array {
  const w = new ValueWriter();
  w.value(value);
  return w.bytes();
}

// Exactly one value; bytes after it are an error.
export function decodeValue(bytes: Uint8Array): ChannelValue {
  const r = new ValueReader(bytes);
  const v = r.value();
  if (!r.atEnd) throw new ChannelValueError("Bytes after the value");
  return v;
}

// Method calls in either direction: the name as a string value, then the
// arguments as one value.
export function encodeMethodCall(method: string, args: ChannelValue = NULL): Uint8Array {
  if (method === "") throw new ChannelValueError("Empty method name");
  const w = new ValueWriter();
  w.value({ kind: "string", value: method });
  w.value(args);
  return w.bytes();
}

export function decodeMethodCall(bytes: Uint8Array): { method: string; args: ChannelValue } {
  const r = new ValueReader(bytes);
  const method = asText(r.value());
  if (method === "") throw new ChannelValueError("Empty method name");
  return { method, args: r.value() };
}

export type Reply =
  | { readonly kind: "notImplemented" }
  | { readonly kind: "success"; readonly value: ChannelValue }
  | {
      readonly kind: "error";
      readonly code: string;
      readonly message: string | null;
      readonly details: ChannelValue;
    };

export function encodeSuccessReply(value: ChannelValue): Uint8Array {
  const w = new ValueWriter();
  w.u8(0);
  w.value(value);
  return w.bytes();
}

export function encodeErrorReply(
  code: string,
  message: string | null,
  details: ChannelValue = NULL,
): Uint8Array {
  const w = new ValueWriter();
  w.u8(1);
  w.value({ kind: "string", value: code });
  w.value(message === null ? NULL : { kind: "string", value: message });
  w.value(details);
  return w.bytes();
}

// Zero bytes is the reply of a method nobody handles.
export function decodeReply(bytes: Uint8Array): Reply {
  if (bytes.length === 0) return { kind: "notImplemented" };
  const r = new ValueReader(bytes);
  const envelope = r.u8();
  if (envelope === 0) return { kind: "success", value: r.value() };
  if (envelope !== 1) throw new ChannelValueError(`Unknown reply envelope ${envelope}`);
  const code = asText(r.value());
  const message = r.value();
  const details = r.value();
  return {
    kind: "error",
    code,
    message: message.kind === "null" ? null : asText(message),
    details,
  };
}
