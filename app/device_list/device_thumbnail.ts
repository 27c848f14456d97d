import { ChannelValueError, asBytes, type ChannelValue } from "../engine/channel_value";
import { asInteger } from "../utils/channel_args";

// What a device shows as its picture; crosses the channels as the decimal
// text of the index.
export enum DeviceScreenPreview {
  thumbnail = 0,
  desktop = 1,
  phone = 2,
  laptop = 3,
}

// A stored index that names no picture shows the thumbnail, as no index does.
export function readScreenPreview(text: string | null): DeviceScreenPreview {
  if (text === null || !/^[0-9]+$/.test(text)) return DeviceScreenPreview.thumbnail;
  const index = Number(text);
  return index in DeviceScreenPreview ? (index as DeviceScreenPreview) : 0;
}

const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

// In a little-endian word blue is the low byte and red the third.
const swapRedBlue = (v: number) => {
  const rb = v & 0x00ff00ff;
  return (v & 0xff00ff00) | (rb << 16) | (rb >>> 16);
};

// Blue, green, red, alpha pixels as a canvas's ImageData holds them (red,
// green, blue, alpha): red and blue swapped a word at a time, from the
// bytes in place when they are word-aligned (decoded bytes always are).
export function bgraToRgba(bgra: Uint8Array): Uint8ClampedArray {
  const out = new Uint8ClampedArray(bgra.length);
  const n = bgra.length >> 2;
  if (!littleEndian) {
    for (let i = 0; i < n * 4; i += 4) {
      out[i] = bgra[i + 2]!;
      out[i + 1] = bgra[i + 1]!;
      out[i + 2] = bgra[i]!;
      out[i + 3] = bgra[i + 3]!;
    }
    return out;
  }
  const to = new Uint32Array(out.buffer, 0, n);
  const from = bgra.byteOffset % 4 === 0 ? new Uint32Array(bgra.buffer, bgra.byteOffset, n) : null;
  if (from) {
    for (let i = 0; i < n; i++) to[i] = swapRedBlue(from[i]!);
  } else {
    out.set(bgra);
    for (let i = 0; i < n; i++) to[i] = swapRedBlue(to[i]!);
  }
  return out;
}

// A device's desktop thumbnail as the address book sends it: width x height
// pixels of 4 bytes, blue, green, red, alpha, rows top to bottom. Only the
// pictures drawn are converted for the canvas, each once.
export class DeviceThumbnail {
  private bgra: Uint8Array | null;
  private pixels: Uint8ClampedArray | null = null;

  constructor(
    readonly width: number,
    readonly height: number,
    bgra: Uint8Array,
  ) {
    if (!(width > 0 && height > 0 && bgra.length === width * height * 4))
      throw new ChannelValueError(`A ${width} x ${height} thumbnail of ${bgra.length} bytes`);
    this.bgra = bgra;
  }

  // Red, green, blue, alpha, for an ImageData of width x height.
  get rgba(): Uint8ClampedArray {
    if (!this.pixels) {
      this.pixels = bgraToRgba(this.bgra!);
      this.bgra = null;
    }
    return this.pixels;
  }

  // The "width", "height" and "thumbnail" entries of a record: none without
  // "thumbnail"; a picture whose size and bytes disagree is left out, while
  // a size of the wrong kind, or missing beside the bytes, is an error.
  static fromRecord(entries: {
    get(key: string): ChannelValue | undefined;
  }): DeviceThumbnail | null {
    const bytes = entries.get("thumbnail");
    if (bytes === undefined || bytes.kind === "null") return null;
    const width = entries.get("width");
    const height = entries.get("height");
    if (width === undefined || height === undefined)
      throw new ChannelValueError("A thumbnail without its width and height");
    const w = asInteger(width);
    const h = asInteger(height);
    const bgra = asBytes(bytes);
    if (!(w > 0 && h > 0 && bgra.length === w * h * 4)) return null;
    return new DeviceThumbnail(w, h, bgra);
  }
}
