import { describe, expect, it } from "vitest";
import { NULL, Value, asInt32 } from "../channel_value";
import { ValueReader, encodeErrorReply, encodeSuccessReply } from "../channel_codec";
import { FakeMessenger } from "../fake_messenger";
import { ChannelCallError, MethodChannel } from "../method_channel";

describe("MethodChannel", () => {
  it("sends calls and resolves with the native result", async () => {
    const native = new FakeMessenger();
    native.answer("ch", "add", (args) => encodeSuccessReply(Value.int32(asInt32(args) + 1)));
    const ch = new MethodChannel(native, "ch");
    await expect(ch.invoke("add", Value.int32(41))).resolves.toEqual(Value.int32(42));
    expect(native.sent).toEqual([{ channel: "ch", method: "add", args: Value.int32(41) }]);
  });

  it.each([
    ["an error reply", encodeErrorReply("error", "no record"), "ch m: error: no record"],
    ["the empty reply", new Uint8Array(), "ch m: notImplemented"],
  ])("rejects on %s, whoever reads the reply", async (_, reply, text) => {
    const native = new FakeMessenger();
    native.answer("ch", "m", () => reply);
    const ch = new MethodChannel(native, "ch");
    for (const call of [ch.invoke("m"), ch.invokeReading("m", NULL, (r) => r.value())]) {
      await expect(call).rejects.toThrow(ChannelCallError);
      await expect(call).rejects.toThrow(text);
    }
  });

  it("lets a caller and a handler read the values themselves", async () => {
    const native = new FakeMessenger();
    const list = Value.list([Value.int32(1), Value.int32(2)]);
    native.answer("ch", "list", () => encodeSuccessReply(list));
    const ch = new MethodChannel(native, "ch");
    const count = (r: ValueReader) => {
      const n = r.listHeader();
      for (let i = 0; i < n; i++) r.value();
      return n;
    };
    await expect(ch.invokeReading("list", NULL, count)).resolves.toBe(2);
    ch.setReadingHandler("count", (r) => Value.int32(count(r)));
    await expect(native.call("ch", "count", list)).resolves.toEqual({
      kind: "success",
      value: Value.int32(2),
    });
    // A value of another kind, or one cut short, is the error reply.
    for (const args of [Value.string("x"), NULL])
      expect((await native.call("ch", "count", args)).kind).toBe("error");
    ch.setReadingHandler("map", (r) => Value.int32(r.mapHeader()));
    expect((await native.call("ch", "map", list)).kind).toBe("error");
  });

  it("answers native calls from its handlers", async () => {
    const native = new FakeMessenger();
    const ch = new MethodChannel(native, "cb");
    ch.setHandler("twice", (a) => Value.int32(asInt32(a) * 2));
    ch.setHandler("later", async () => Value.string("done"));
    await expect(native.call("cb", "twice", Value.int32(4))).resolves.toEqual({
      kind: "success",
      value: Value.int32(8),
    });
    await expect(native.call("cb", "later")).resolves.toEqual({
      kind: "success",
      value: Value.string("done"),
    });
  });

  it.each([
    ["null", { kind: "success", value: NULL }],
    ["error", { kind: "error", code: "error", message: "Unknown method nope", details: NULL }],
  ] as const)("answers an unknown method with %s when asked to", async (mode, reply) => {
    const native = new FakeMessenger();
    new MethodChannel(native, "cb", mode).setHandler("known", () => NULL);
    await expect(native.call("cb", "nope")).resolves.toEqual(reply);
  });

  it.each([
    [
      "an Error",
      () => {
        throw new Error("broken");
      },
      "broken",
    ],
    [
      "a wrong kind",
      (a: typeof NULL) => Value.int32(asInt32(a)),
      "Channel value holds string, not int32",
    ],
    ["a rejection", () => Promise.reject(new Error("later")), "later"],
  ])("turns %s in a handler into the error reply", async (_, handler, message) => {
    const native = new FakeMessenger();
    new MethodChannel(native, "cb").setHandler("m", handler);
    await expect(native.call("cb", "m", Value.string("x"))).resolves.toEqual({
      kind: "error",
      code: "error",
      message,
      details: NULL,
    });
  });

  it("answers a message that does not decode with the error reply", async () => {
    const native = new FakeMessenger();
    new MethodChannel(native, "cb").setHandler("m", () => NULL);
    // Reach the raw handler through a messenger that records it.
    let raw: ((m: Uint8Array) => Promise<Uint8Array> | Uint8Array) | null = null;
    const spy = {
      send: native.send.bind(native),
      setMessageHandler: (_: string, h: typeof raw) => (raw = h),
    };
    new MethodChannel(spy, "cb").setHandler("m", () => NULL);
    const reply = await raw!(Uint8Array.of(0x07, 0x05, 0x61));
    expect(reply[0]).toBe(1);
  });

  it("stops listening when disposed", async () => {
    const native = new FakeMessenger();
    const ch = new MethodChannel(native, "cb");
    ch.setHandler("m", () => NULL);
    expect(native.hasHandler("cb")).toBe(true);
    ch.dispose();
    expect(native.hasHandler("cb")).toBe(false);
    await expect(native.call("cb", "m")).resolves.toEqual({ kind: "notImplemented" });
  });
});
