import { describe, expect, it } from "vitest";
import { OffsetExt, SizeExt, isDigitsOnly, parseBool } from "../value_parsing";

describe("value parsing", () => {
  it.each([
    ["true", true],
    ["false", false],
    ["1", true],
    ["0", false],
    ["-1", false],
    ["-99999999999999999999999", false],
    ["2", null],
    ["99999999999999999999999", null],
    ["TRUE", null],
    ["True", null],
    ["", null],
    ["1.0", null],
    [" 1", null],
    ["yes", null],
  ])("parseBool(%j) is %s", (text, value) => {
    expect(parseBool(text)).toBe(value);
  });

  it.each([
    ["", false],
    ["0123", true],
    ["7", true],
    ["12a", false],
    ["-1", false],
    ["1 2", false],
    ["١٢", false],
  ])("isDigitsOnly(%j) is %s", (text, value) => {
    expect(isDigitsOnly(text)).toBe(value);
  });

  it("makes points and sizes from integers", () => {
    expect(OffsetExt.fromInt(3, -4)).toEqual({ x: 3, y: -4 });
    expect(SizeExt.fromInt(800, 600)).toEqual({ width: 800, height: 600 });
  });
});
