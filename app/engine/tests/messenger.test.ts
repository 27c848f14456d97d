import { describe, expect, it } from "vitest";
import { Value } from "../channel_value";
import { decodeReply, encodeMethodCall, encodeSuccessReply } from "../channel_codec";
import {
  HANDLER_NAME,
  PageMessenger,
  fromBase64,
  portableFromBase64,
  portableToBase64,
  toBase64,
} from "../messenger";

function fakeHost() {
  const posted: unknown[] = [];
  const host = {
    webkit: {
      messageHandlers: { [HANDLER_NAME]: { postMessage: (m: unknown) => posted.push(m) } },
    },
  };
  return { host, posted };
}

describe("PageMessenger", () => {
  it.each([
    ["the page's", toBase64, fromBase64],
    ["the portable", portableToBase64, portableFromBase64],
  ])("round-trips %s Base64 of every byte value and of large messages", (_, to, from) => {
    const all = Uint8Array.from({ length: 256 }, (_, i) => i);
    expect(to(all)).toBe(Buffer.from(all).toString("base64"));
    expect(from(to(all))).toEqual(all);
    // Longer than one piece of the encoder.
    const big = Uint8Array.from({ length: 70000 }, (_, i) => (i * 7) & 0xff);
    expect(Buffer.from(from(to(big))).equals(Buffer.from(big))).toBe(true);
    expect(from("")).toEqual(new Uint8Array());
    expect(() => from("a*==")).toThrow();
  });

  it("posts calls and resolves them with the host's reply", async () => {
    const { host, posted } = fakeHost();
    const m = new PageMessenger(host);
    const reply = m.send("ch", encodeMethodCall("m"));
    expect(posted).toEqual([{ channel: "ch", id: 1, data: toBase64(encodeMethodCall("m")) }]);
    m.reply(1, toBase64(encodeSuccessReply(Value.int32(5))));
    m.reply(1, toBase64(new Uint8Array())); // a second answer is ignored
    expect(decodeReply(await reply)).toEqual({ kind: "success", value: Value.int32(5) });
  });

  it("delivers host calls to the channel's handler and posts its reply", async () => {
    const { host, posted } = fakeHost();
    const m = new PageMessenger(host);
    m.setMessageHandler("cb", () => encodeSuccessReply(Value.bool(true)));
    await m.deliver("cb", 9, toBase64(encodeMethodCall("x")));
    await m.deliver("other", 10, toBase64(encodeMethodCall("x")));
    expect(posted).toEqual([
      { reply: 9, data: toBase64(encodeSuccessReply(Value.bool(true))) },
      { reply: 10, data: "" },
    ]);
  });

  it("answers a message it could not take, and says why, so the host never waits", async () => {
    const { host, posted } = fakeHost();
    const m = new PageMessenger(host);
    m.setMessageHandler("cb", () => {
      throw new Error("broken handler");
    });
    await m.deliver("cb", 3, toBase64(encodeMethodCall("x")));
    await m.deliver("cb", 4, "not Base64!");
    expect(posted).toEqual([
      { undelivered: "cb", error: "broken handler" },
      { reply: 3, data: "" },
      { undelivered: "cb", error: expect.any(String) },
      { reply: 4, data: "" },
    ]);
  });

  it("tells the host when its messages can come, and stays quiet outside the host", () => {
    const { host, posted } = fakeHost();
    new PageMessenger(host).ready();
    expect(posted).toEqual([{ ready: true }]);
    expect(() => new PageMessenger({}).ready()).not.toThrow();
  });

  it("fails a call when there is no host", async () => {
    await expect(new PageMessenger({}).send("ch", new Uint8Array())).rejects.toThrow(
      "No native host",
    );
  });
});
