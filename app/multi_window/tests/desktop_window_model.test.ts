import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NULL, Value, type ChannelValue } from "../../engine/channel_value";
import { fakeNative, flush, testEngine } from "../../tests/fake_native";
import { ORRIN_WINDOW_MANAGER_CHANNEL } from "../../utils/orrin_window_manager";
import {
  DESKTOP_WINDOW_CHANNEL,
  DesktopWindowModel,
  WINDOW_EVENTS_CHANNEL,
} from "../desktop_window_model";

const d = (...xs: number[]) => Value.list(xs.map(Value.double));

function setup() {
  const native = fakeNative({ x: 30, y: 40, width: 800, height: 600 });
  const engine = testEngine(native);
  const model = new DesktopWindowModel(engine);
  engine.windowManager.addListener(model);
  const events = () => native.sentOn(WINDOW_EVENTS_CHANNEL).map((s) => [s.method, s.args]);
  const plugin = () => native.sentOn(ORRIN_WINDOW_MANAGER_CHANNEL).map((s) => s.method);
  return { native, engine, model, events, plugin };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("DesktopWindowModel client size", () => {
  it("reports a burst of changes once, with the last size, 150 ms after the last", async () => {
    const { model, events } = setup();
    model.updateClientSize(100, 100);
    vi.advanceTimersByTime(100);
    model.updateClientSize(200, 150);
    vi.advanceTimersByTime(100);
    model.updateClientSize(300, 250);
    vi.advanceTimersByTime(149);
    expect(events()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(events()).toEqual([["clientSurfaceResized", d(300, 250)]]);
  });

  it("sends nothing for the size it already has", () => {
    const { model, events } = setup();
    model.updateClientSize(0, 0);
    vi.advanceTimersByTime(1000);
    expect(events()).toEqual([]);
  });
});

describe("DesktopWindowModel native requests", () => {
  const sizeList = Value.list([Value.int64(1024n), Value.int64(768n)]);

  it("resizes and centres the window, then reports the client size", async () => {
    const { native, model, events, plugin } = setup();
    model.updateClientSize(500, 400);
    await expect(
      native.call(DESKTOP_WINDOW_CHANNEL, "updateWindowSize", sizeList),
    ).resolves.toMatchObject({
      kind: "success",
    });
    expect(native.sentOn(ORRIN_WINDOW_MANAGER_CHANNEL).map((s) => [s.method, s.args])).toEqual([
      ["setSize", d(2, 1024, 768)],
      ["setAlignment", d(0, 0)],
    ]);
    vi.advanceTimersByTime(150);
    expect(events()).toEqual([["clientSurfaceResized", d(500, 400)]]);
    expect(plugin()).toEqual(["setSize", "setAlignment"]);
  });

  it("drops a window size asked for in full screen", async () => {
    const { native, plugin } = setup();
    await native.call(ORRIN_WINDOW_MANAGER_CHANNEL, "enterFullScreen");
    await native.call(DESKTOP_WINDOW_CHANNEL, "updateWindowSize", sizeList);
    expect(plugin()).toEqual(["getGeometry"]);
  });

  it.each<[string, ChannelValue, string, ChannelValue]>([
    ["setTitle", Value.string("Office PC"), "setTitle", Value.string("Office PC")],
    ["setPosition", Value.list([Value.int32(5), Value.int32(6)]), "setPosition", d(2, 5, 6)],
  ])("passes %s on to the window", async (method, arg, sent, args) => {
    const { native } = setup();
    await native.call(DESKTOP_WINDOW_CHANNEL, method, arg);
    expect(native.sentOn(ORRIN_WINDOW_MANAGER_CHANNEL)).toEqual([
      { channel: ORRIN_WINDOW_MANAGER_CHANNEL, method: sent, args },
    ]);
  });

  it.each<[string, ChannelValue]>([
    ["one integer", Value.list([Value.int32(5)])],
    ["doubles", d(5, 6)],
    ["a text", Value.string("5,6")],
  ])("fails a size or position of %s and changes nothing", async (_, arg) => {
    const { native, plugin } = setup();
    for (const method of ["updateWindowSize", "setPosition"])
      expect((await native.call(DESKTOP_WINDOW_CHANNEL, method, arg)).kind).toBe("error");
    expect(plugin()).toEqual([]);
  });
});

describe("DesktopWindowModel window events", () => {
  it("reports focus and blur and keeps the focused flag", async () => {
    const { native, model, events } = setup();
    let notified = 0;
    model.subscribe(() => notified++);
    await native.call(ORRIN_WINDOW_MANAGER_CHANNEL, "blur");
    expect(model.isFocused).toBe(false);
    await native.call(ORRIN_WINDOW_MANAGER_CHANNEL, "focus");
    expect(model.isFocused).toBe(true);
    expect(events().map((e) => e[0])).toEqual(["windowBlurred", "windowFocused"]);
    expect(notified).toBe(2);
  });

  it("reports a move with the window's position, and closing", async () => {
    const { native, events } = setup();
    await native.call(ORRIN_WINDOW_MANAGER_CHANNEL, "moved");
    await flush();
    await native.call(ORRIN_WINDOW_MANAGER_CHANNEL, "close");
    expect(events()).toEqual([
      ["windowMoved", d(30, 40)],
      ["windowClosed", NULL],
    ]);
  });

  it("reports the client size after the plug-in has answered on entering and leaving full screen", async () => {
    const { native, model, events, plugin } = setup();
    model.updateClientSize(640, 480);
    vi.advanceTimersByTime(150);
    await native.call(ORRIN_WINDOW_MANAGER_CHANNEL, "enterFullScreen");
    expect(model.isFullScreen).toBe(true);
    await flush();
    vi.advanceTimersByTime(150);
    await native.call(ORRIN_WINDOW_MANAGER_CHANNEL, "leaveFullScreen");
    expect(model.isFullScreen).toBe(false);
    await flush();
    vi.advanceTimersByTime(150);
    expect(plugin()).toEqual(["getGeometry", "getGeometry"]);
    expect(events().map((e) => e[0])).toEqual([
      "clientSurfaceResized",
      "clientSurfaceResized",
      "clientSurfaceResized",
    ]);
  });

  it("ignores the resize event", async () => {
    const { native, events, plugin } = setup();
    await native.call(ORRIN_WINDOW_MANAGER_CHANNEL, "resized");
    vi.advanceTimersByTime(1000);
    expect([events(), plugin()]).toEqual([[], []]);
  });

  it("reports nothing once taken off the window listeners", async () => {
    const { native, engine, model, events } = setup();
    engine.windowManager.removeListener(model);
    await native.call(ORRIN_WINDOW_MANAGER_CHANNEL, "focus");
    expect(events()).toEqual([]);
  });

  it("gives its geometry from the client size and the window position", async () => {
    const { model } = setup();
    model.updateClientSize(320, 200);
    const g = await model.getWindowGeometry();
    expect([g.size, g.position, g.rect]).toEqual([
      { width: 320, height: 200 },
      { x: 30, y: 40 },
      { left: 30, top: 40, right: 350, bottom: 240 },
    ]);
  });
});
