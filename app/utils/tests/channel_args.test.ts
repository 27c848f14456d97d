import { describe, expect, it } from "vitest";
import { NULL, Value, type ChannelValue } from "../../engine/channel_value";
import { integers } from "../channel_args";

describe("integers", () => {
  it.each<[string, ChannelValue, number[]]>([
    ["a list of 32-bit integers", Value.list([Value.int32(1), Value.int32(-2)]), [1, -2]],
    ["a list of 64-bit integers", Value.list([Value.int64(7n), Value.int64(8n)]), [7, 8]],
    ["a 32-bit integer list", Value.int32s(Int32Array.of(3, 4, 5)), [3, 4]],
    ["a 64-bit integer list", Value.int64s(BigInt64Array.of(5n, 6n)), [5, 6]],
  ])("reads %s", (_, value, expected) => {
    expect(integers(value, 2)).toEqual(expected);
  });

  it.each<[string, ChannelValue]>([
    ["a short list", Value.list([Value.int32(1)])],
    ["doubles", Value.list([Value.double(1), Value.double(2)])],
    ["null", NULL],
    ["a 64-bit integer past 2^53", Value.list([Value.int64(1n << 60n), Value.int32(0)])],
  ])("refuses %s", (_, value) => {
    expect(() => integers(value, 2)).toThrow();
  });
});
