import type { Point, Size } from "./geometry";

// A setting's text from the native side ("1", "0", "true", "false") as a
// flag; null when it is neither a flag word nor 1 or below.
export function parseBool(text: string): boolean | null {
  if (text === "true") return true;
  if (text === "false") return false;
  if (!/^[+-]?[0-9]+$/.test(text)) return null;
  const n = BigInt(text);
  if (n === 1n) return true;
  if (n <= 0n) return false;
  return null;
}

export function isDigitsOnly(text: string): boolean {
  return /^[0-9]+$/.test(text);
}

export const OffsetExt = {
  fromInt: (x: number, y: number): Point => ({ x: Number(x), y: Number(y) }),
};

export const SizeExt = {
  fromInt: (width: number, height: number): Size => ({
    width: Number(width),
    height: Number(height),
  }),
};
