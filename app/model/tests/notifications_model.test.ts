import { describe, expect, it, vi } from "vitest";
import { NULL, Value, type ChannelValue } from "../../engine/channel_value";
import { FakeMessenger } from "../../engine/fake_messenger";
import { NotificationsModel, recoveryOf } from "../notifications_model";
import { flush } from "../../tests/fake_native";

const S = Value.string;

function event(id: string, severity: number, recovery = 0, solution: ChannelValue = NULL) {
  return [
    S(id),
    Value.map([
      [S("id"), S(id)],
      [S("title"), S(`title ${id}`)],
      [S("desc"), S(`desc ${id}`)],
      [S("solution"), solution],
      [S("severity"), Value.int32(severity)],
      [S("recovery"), Value.int32(recovery)],
    ]),
  ] as const;
}

function model() {
  const native = new FakeMessenger();
  const m = new NotificationsModel(native);
  const notified = vi.fn();
  m.subscribe(notified);
  const update = (...events: (readonly [ChannelValue, ChannelValue])[]) =>
    native.call("com.tessaly.connect/serverUi", "updateEvents", Value.map(events));
  return { native, m, notified, update };
}

describe("notifications", () => {
  it("start with no events and no severity", () => {
    const { m } = model();
    expect(m.events).toEqual([]);
    expect(m.highestSeverity).toBeNull();
  });

  it.each([
    [[0, 1, 2], "error"],
    [[1, 2, 0], "error"],
    [[0, 0], "info"],
    [[1, 0], "warn"],
  ])("severities %j give the badge of %s", async (severities, highest) => {
    const { m, update } = model();
    await update(...severities.map((s, i) => event(`e${i}`, s)));
    expect(m.highestSeverity).toBe(highest);
  });

  it("keep the map's order and replace the list as a whole", async () => {
    const { m, update, notified } = model();
    await update(event("b", 0), event("a", 1, 2, S("restart it")));
    expect(m.events.map((e) => [e.title, e.recovery, e.solution])).toEqual([
      ["title a", "code", "restart it"],
      ["title b", "none", null],
    ]);
    await update();
    expect(m.events).toEqual([]);
    expect(m.highestSeverity).toBeNull();
    expect(notified).toHaveBeenCalledTimes(2);
  });

  it.each([
    [0, "none"],
    [1, "code"],
    [2, "code"],
    [3, "code"],
    [4, "online"],
    [5, "update"],
    [99, "code"],
  ])("recovery %i is %s", (wire, recovery) => {
    expect(recoveryOf(wire)).toBe(recovery);
  });

  it.each([
    ["a severity out of range", () => event("x", 3)],
    [
      "a title that is no text",
      () =>
        [
          S("x"),
          Value.map([
            [S("id"), S("x")],
            [S("title"), Value.int32(1)],
          ]),
        ] as const,
    ],
    ["an entry without id", () => [S("x"), Value.map([[S("title"), S("t")]])] as const],
  ])("refuse %s and keep the events they had", async (_, bad) => {
    const { m, update } = model();
    await update(event("ok", 1));
    const reply = await update(event("fine", 0), bad());
    expect(reply.kind).toBe("error");
    expect(m.events.map((e) => e.title)).toEqual(["title ok"]);
  });

  it("empty when the local server stops, not when it starts", async () => {
    const { m, update } = model();
    await update(event("a", 2));
    m.myDeviceOnStateChanged(true);
    expect(m.events).toHaveLength(1);
    m.myDeviceOnStateChanged(false);
    expect(m.events).toEqual([]);
    expect(m.highestSeverity).toBeNull();
  });

  it("ask the server to resolve an event by its id", async () => {
    const { m, native, update } = model();
    await update(event("disk-full", 2, 1));
    m.events[0]!.resolve();
    await flush();
    expect(native.sentOn("com.tessaly.connect/serverUiCb")).toEqual([
      { channel: "com.tessaly.connect/serverUiCb", method: "resolveEvent", args: S("disk-full") },
    ]);
    expect(m.events).toHaveLength(1);
  });
});
