import { describe, expect, it } from "vitest";
import { NULL, Value, type ChannelValue } from "../../engine/channel_value";
import { fakeNative, testEngine } from "../../tests/fake_native";
import { DesktopWindowModel } from "../desktop_window_model";
import {
  MULTI_WINDOW_CREATION_CHANNEL,
  MULTI_WINDOW_MANAGER_CHANNEL,
  MULTI_WINDOW_MANAGER_IN_CHANNEL,
  MultiWindowManager,
} from "../multi_window_manager";
import { WindowGeometry } from "../window_geometry";

const IN = MULTI_WINDOW_MANAGER_IN_CHANNEL;
const ids = (...xs: number[]) => Value.list(xs.map((x) => Value.int64(BigInt(x))));
const d = (...xs: number[]) => Value.list(xs.map(Value.double));

function setup(windowId = 0, prefs: Record<string, unknown> = {}) {
  const native = fakeNative({ x: 70, y: 80, width: 1, height: 1 });
  const engine = testEngine(native, { prefs });
  engine.windowId = windowId;
  const desktop = new DesktopWindowModel(engine);
  return { native, desktop, mwm: new MultiWindowManager(engine, desktop) };
}

describe("MultiWindowManager copy of the windows", () => {
  it("keeps what the native side reports of each window", async () => {
    const { native, mwm } = setup();
    for (const [method, args] of [
      ["clientSurfaceResized", ids(2, 800, 600)],
      ["windowMoved", ids(2, -10, 20)],
      ["updateScrollOffset", ids(2, 5, 7)],
      ["updateTextureInfo", ids(2, 1920, 1080, 800, 600, 100, 50)],
      ["windowFocused", ids(2, 0, 1)],
    ] as const)
      await expect(native.call(IN, method, args)).resolves.toEqual({
        kind: "success",
        value: NULL,
      });
    const g = mwm.getWindowGeometry(2);
    expect([
      g.size,
      g.position,
      g.contains({ x: 0, y: 100 }),
      g.contains({ x: -11, y: 100 }),
    ]).toEqual([{ width: 800, height: 600 }, { x: -10, y: 20 }, true, false]);
    expect(mwm.getTextureInfo(2)).toEqual({
      textureSize: { width: 1920, height: 1080 },
      visibleSize: { width: 800, height: 600 },
      offset: { x: 100, y: 50 },
    });
    expect(mwm.getTextureRect(2)).toEqual({ left: -5, top: -7, right: 795, bottom: 593 });
    expect(mwm.getFocusStack()).toEqual([2, 0, 1]);
  });

  it("gives zeros for windows it knows too little of", async () => {
    const { native, mwm } = setup();
    await native.call(IN, "clientSurfaceResized", ids(4, 800, 600));
    expect(mwm.getWindowGeometry(4)).toBe(WindowGeometry.zero);
    expect(mwm.getWindowGeometry(9)).toBe(WindowGeometry.zero);
    expect(mwm.getScrollOffset(9)).toEqual({ x: 0, y: 0 });
    expect(mwm.getTextureRect(9)).toEqual({ left: 0, top: 0, right: 0, bottom: 0 });
  });

  it("has this window alone on the focus stack before any report", () => {
    expect(setup(3).mwm.getFocusStack()).toEqual([3]);
  });

  it.each<[string, ChannelValue]>([
    ["too few elements", ids(2, 800)],
    ["doubles", d(2, 800, 600)],
    ["no list", Value.int32(2)],
  ])("fails a report with %s and keeps its copy", async (_, args) => {
    const { native, mwm } = setup();
    await native.call(IN, "clientSurfaceResized", ids(2, 1, 1));
    await native.call(IN, "windowMoved", ids(2, 1, 1));
    for (const method of [
      "clientSurfaceResized",
      "windowMoved",
      "updateScrollOffset",
      "updateTextureInfo",
    ])
      expect((await native.call(IN, method, args)).kind).toBe("error");
    expect(mwm.getWindowGeometry(2).size).toEqual({ width: 1, height: 1 });
  });
});

describe("MultiWindowManager reports", () => {
  it("sends this window's data when the native side asks", async () => {
    const { native, desktop } = setup(2);
    desktop.updateClientSize(640, 360);
    await native.call(IN, "updateScrollOffset", ids(2, 3, 4));
    await native.call(IN, "synchroniseWindowData");
    const [sent] = native.sentOn(MULTI_WINDOW_MANAGER_CHANNEL);
    expect(sent?.args).toEqual(
      Value.map([
        [Value.string("windowId"), Value.int32(2)],
        [Value.string("size"), d(640, 360)],
        [Value.string("position"), d(70, 80)],
        [Value.string("scrollOffset"), d(3, 4)],
      ]),
    );
  });

  it("keeps and sends its own scroll offset", async () => {
    const { native, mwm } = setup(1);
    await mwm.sendScrollOffset({ x: 12.5, y: 3 });
    expect(mwm.getScrollOffset(1)).toEqual({ x: 12.5, y: 3 });
    expect(native.sentOn(MULTI_WINDOW_MANAGER_CHANNEL)[0]?.args).toEqual(
      Value.list([Value.int32(1), Value.double(12.5), Value.double(3)]),
    );
  });

  it.each([
    ["pinned", { toolbarPinned: true }, 30],
    ["not pinned", { toolbarPinned: false }, 0],
    ["never stored", {}, 30],
    ["stored as text", { toolbarPinned: "false" }, 30],
  ])("reports the extra decoration with the toolbar %s", async (_, prefs, height) => {
    const { native, mwm } = setup(5, prefs);
    await mwm.sendExtraDecoration();
    expect(native.sentOn(MULTI_WINDOW_MANAGER_CHANNEL)).toEqual([
      {
        channel: MULTI_WINDOW_MANAGER_CHANNEL,
        method: "updateExtraDecorationSize",
        args: Value.list([Value.int32(5), Value.double(0), Value.double(height)]),
      },
    ]);
  });

  it.each([
    [0, []],
    [4, [Value.int32(4)]],
  ])("announces window %i only when it is a further one", async (id, sent) => {
    const { native, mwm } = setup(id);
    await mwm.windowCreated();
    expect(native.sentOn(MULTI_WINDOW_CREATION_CHANNEL).map((s) => s.args)).toEqual(sent);
  });
});
