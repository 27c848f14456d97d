import { describe, expect, it } from "vitest";
import { Value, asText, mapGet, type ChannelValue } from "../../engine/channel_value";
import { encodeErrorReply, encodeSuccessReply } from "../../engine/channel_codec";
import { FakeMessenger } from "../../engine/fake_messenger";
import { ChannelPreferences, PREFERENCES_CHANNEL } from "../channel_preferences";

function store(entries: [string, ChannelValue][]) {
  const native = new FakeMessenger();
  native.answer(PREFERENCES_CHANNEL, "getAll", () =>
    encodeSuccessReply(Value.map(entries.map(([k, v]) => [Value.string(k), v]))),
  );
  native.answer(PREFERENCES_CHANNEL, "set", () => encodeSuccessReply(Value.bool(true)));
  return { native, prefs: new ChannelPreferences(native, () => {}) };
}

describe("ChannelPreferences", () => {
  it("reads the file once; each kind reads only as itself, whole numbers also as doubles", async () => {
    const { native, prefs } = store([
      ["pinned", Value.bool(false)],
      ["width", Value.int64(1280n)],
      ["x", Value.double(0.25)],
      ["name", Value.string("a")],
    ]);
    expect(await prefs.getBool("pinned")).toBe(false);
    expect(await prefs.getBool("width")).toBeNull();
    expect(await prefs.getInt("width")).toBe(1280);
    expect(await prefs.getInt("x")).toBeNull();
    expect(await prefs.getDouble("width")).toBe(1280);
    expect(await prefs.getDouble("x")).toBe(0.25);
    expect(await prefs.getDouble("name")).toBeNull();
    expect(await prefs.getDouble("missing")).toBeNull();
    expect(native.sentOn(PREFERENCES_CHANNEL).map((s) => s.method)).toEqual(["getAll"]);
  });

  it("a write goes to the file and is read back at once", async () => {
    const { native, prefs } = store([]);
    await prefs.setDouble("fabPositionX", 20.5);
    expect(await prefs.getDouble("fabPositionX")).toBe(20.5);
    const set = native.sentOn(PREFERENCES_CHANNEL).find((s) => s.method === "set")!;
    expect(asText(mapGet(set.args, Value.string("key"))!)).toBe("fabPositionX");
    expect(mapGet(set.args, Value.string("value"))).toEqual(Value.double(20.5));
    await expect(prefs.setDouble("y", NaN)).rejects.toThrow();
  });

  it("a read while a write is on its way sees the written value; a refused one is taken back only if no later write of the key went out", async () => {
    const { native, prefs } = store([["pinned", Value.bool(true)]]);
    const writing = prefs.setBool("pinned", false);
    expect(await prefs.getBool("pinned")).toBe(false);
    await writing;
    let refuse = true;
    native.answer(PREFERENCES_CHANNEL, "set", () =>
      refuse
        ? encodeErrorReply("error", "No space left on device")
        : encodeSuccessReply(Value.bool(true)),
    );
    const refused = prefs.setBool("pinned", true);
    expect(await prefs.getBool("pinned")).toBe(true);
    await expect(refused).rejects.toThrow();
    expect(await prefs.getBool("pinned")).toBe(false);
    const first = prefs.setInt("width", 1);
    refuse = false;
    const second = prefs.setInt("width", 2);
    await Promise.allSettled([first, second]);
    expect(await prefs.getInt("width")).toBe(2);
  });

  it("an unreadable file reads as empty", async () => {
    const native = new FakeMessenger();
    native.answer(PREFERENCES_CHANNEL, "getAll", () => encodeErrorReply("error", "x"));
    const prefs = new ChannelPreferences(native, () => {});
    expect(await prefs.getBool("toolbarPinned")).toBeNull();
  });

  it("keeps lists of texts, reads other lists as none, and removes keys from the file", async () => {
    const { native, prefs } = store([
      ["names", Value.list([Value.string("os"), Value.string("name")])],
      ["mixed", Value.list([Value.string("os"), Value.int32(1)])],
      ["text", Value.string("os")],
    ]);
    native.answer(PREFERENCES_CHANNEL, "remove", () => encodeSuccessReply(Value.bool(true)));
    expect(await prefs.getStringList("names")).toEqual(["os", "name"]);
    expect(await prefs.getStringList("mixed")).toBeNull();
    expect(await prefs.getStringList("text")).toBeNull();
    await prefs.setStringList("empty", []);
    expect(await prefs.getStringList("empty")).toEqual([]);
    await prefs.remove("names");
    expect(await prefs.getStringList("names")).toBeNull();
    const calls = native.sentOn(PREFERENCES_CHANNEL).slice(1);
    expect(calls.map((c) => c.method)).toEqual(["set", "remove"]);
    expect(mapGet(calls[0]!.args, Value.string("value"))).toEqual(Value.list([]));
    expect(calls[1]!.args).toEqual(Value.map([[Value.string("key"), Value.string("names")]]));
  });

  it("a write the host could not make keeps the value the file has and is told once until one succeeds", async () => {
    const { native, prefs } = store([["pinned", Value.bool(true)]]);
    let full = true;
    native.answer(PREFERENCES_CHANNEL, "set", () =>
      full
        ? encodeErrorReply("error", "No space left on device")
        : encodeSuccessReply(Value.bool(true)),
    );
    native.answer(PREFERENCES_CHANNEL, "remove", () =>
      full
        ? encodeErrorReply("error", "No space left on device")
        : encodeSuccessReply(Value.bool(true)),
    );
    let told = 0;
    prefs.setSaveFailedHandler(() => told++);
    await expect(prefs.setBool("pinned", false)).rejects.toThrow();
    await expect(prefs.setInt("width", 5)).rejects.toThrow();
    await expect(prefs.remove("pinned")).rejects.toThrow();
    expect(await prefs.getBool("pinned")).toBe(true);
    expect(await prefs.getInt("width")).toBeNull();
    expect(told).toBe(1);
    full = false;
    await prefs.setBool("pinned", false);
    expect(await prefs.getBool("pinned")).toBe(false);
    full = true;
    await expect(prefs.setBool("pinned", true)).rejects.toThrow();
    expect(told).toBe(2);
  });
});
