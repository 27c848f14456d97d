import { describe, expect, it } from "vitest";
import { NULL, Value } from "../../engine/channel_value";
import { DesktopWindowModel } from "../../multi_window/desktop_window_model";
import {
  MULTI_WINDOW_MANAGER_IN_CHANNEL,
  MultiWindowManager,
} from "../../multi_window/multi_window_manager";
import { ORRIN_WINDOW_MANAGER_CHANNEL } from "../../utils/orrin_window_manager";
import { fakeNative, flush, ok, testEngine } from "../../tests/fake_native";
import { scrollAmount } from "../../utils/bump_scroll";
import { desktopPlacement } from "../../utils/texture_view";
import { C_DESKTOP_CHANNEL, CDesktopModel, KEY_HANDLER_CHANNEL } from "../c_desktop_model";
import {
  CONNECTION_PROGRESS_CHANNEL,
  CONNECTION_SUCCESSFUL_TEXT,
  ConnectionProgressState,
} from "../connection_progress";
import { wheelPixels } from "../desktop_canvas";
import { DesktopCanvasModel, UPDATE_TEX_INFO_CHANNEL } from "../desktop_canvas_model";
import {
  KEYBOARD_SHORTCUTS_CHANNEL,
  KeyboardShortcut,
  KeyboardShortcuts,
  shortcutTable,
} from "../keyboard_shortcuts";
import { MouseHandler } from "../mouse_handler";

const IN = MULTI_WINDOW_MANAGER_IN_CHANNEL;
const ints = (...xs: number[]) => Value.list(xs.map(Value.int32));

async function session(windowId = 0) {
  const native = fakeNative();
  native.answerAny(C_DESKTOP_CHANNEL, () => ok());
  native.answerAny(KEY_HANDLER_CHANNEL, () => ok());
  const engine = testEngine(native);
  engine.windowId = windowId;
  const mwm = new MultiWindowManager(engine, new DesktopWindowModel(engine));
  const desktop = new CDesktopModel(engine.messenger);
  const handler = new MouseHandler(mwm, desktop);
  const report = (method: string, ...xs: number[]) => native.call(IN, method, ints(...xs));
  return { native, engine, mwm, desktop, handler, report };
}

const call = (method: string, ...args: ReturnType<typeof Value.double>[]) => ({
  channel: C_DESKTOP_CHANNEL,
  method,
  args: Value.list(args),
});

describe("MouseHandler position mapping", () => {
  it.each([
    // [pinned, texture w h, shown w h, offset x y, scroll x y, event x y, desktop x y]
    [
      "pinned: window y 30 is desktop y 0",
      true,
      [800, 600],
      [800, 600],
      [0, 0],
      [0, 0],
      [5, 30],
      [5, 0],
    ],
    [
      "unpinned: no toolbar taken off",
      false,
      [800, 600],
      [800, 600],
      [0, 0],
      [0, 0],
      [5, 30],
      [5, 30],
    ],
    ["shown at half size", false, [1600, 1200], [800, 600], [0, 0], [0, 0], [100, 10], [200, 20]],
    [
      "scrolled and offset",
      false,
      [1920, 1080],
      [1920, 1080],
      [100, 50],
      [30, 40],
      [10, 10],
      [140, 100],
    ],
    [
      "outside the texture: held on its edge",
      false,
      [800, 600],
      [800, 600],
      [0, 0],
      [0, 0],
      [-20, 900],
      [0, 600],
    ],
  ] as const)("%s", async (_, pinned, tex, shown, off, scroll, at, want) => {
    const t = await session();
    await t.report("updateTextureInfo", 0, ...tex, ...shown, ...off);
    await t.report("updateScrollOffset", 0, ...scroll);
    t.handler.isPinnedToolbar = pinned;
    expect(t.handler.eventPositionToDesktopPosition({ x: at[0], y: at[1], buttons: 0 })).toEqual({
      x: want[0],
      y: want[1],
    });
  });

  it("sends nothing while the window has no shown size", async () => {
    const t = await session();
    t.handler.onPointerDown({ x: 10, y: 40, buttons: 1 });
    t.handler.onPointerHover({ x: 10, y: 40, buttons: 0 });
    expect(t.native.sentOn(C_DESKTOP_CHANNEL)).toEqual([]);
  });

  it("sends buttons, moves, releases and the wheel as the native side reads them", async () => {
    const t = await session();
    await t.report("updateTextureInfo", 0, 800, 600, 800, 600, 0, 0);
    t.handler.isPinnedToolbar = false;
    const D = Value.double;
    t.handler.onPointerDown({ x: 1, y: 2, buttons: 2 });
    t.handler.onPointerDown({ x: 1, y: 2, buttons: 4 });
    t.handler.onPointerMove({ x: 3, y: 4, buttons: 1 });
    t.handler.onPointerUp({ x: 3, y: 4, buttons: 1 }); // another button is still down
    t.handler.onPointerUp({ x: 3, y: 4, buttons: 0 });
    t.handler.onPointerMove({ x: 5, y: 6, buttons: 0 });
    t.handler.onScroll({ x: 5, y: 6, buttons: 0 }, 0, 40);
    t.handler.onPointerPanZoomUpdate({ x: 5, y: 6, buttons: 0 }, 1.5, -2);
    expect(t.native.sentOn(C_DESKTOP_CHANNEL)).toEqual([
      call("buttonDown", Value.int32(2), D(1), D(2)),
      call("buttonDown", Value.int32(4), D(1), D(2)),
      call("buttonDown", Value.int32(1), D(3), D(4)),
      call("buttonReleased", D(3), D(4)),
      call("onPointerHover", D(5), D(6)),
      call("onPointerZoomUpdateEvent", D(-0), D(-40), D(5), D(6)),
      call("onPointerZoomUpdateEvent", D(1.5), D(-2), D(5), D(6)),
    ]);
  });

  it("counts a wheel notch once, whatever pixels the view gives it", () => {
    const wheel = (init: WheelEventInit, wheelDeltaX?: number, wheelDeltaY?: number) => {
      const e = new WheelEvent("wheel", init);
      if (wheelDeltaX !== undefined) Object.assign(e, { wheelDeltaX, wheelDeltaY });
      return e;
    };
    // WebKit's pixels grow with the view (88 down in a tall one, 108 across
    // a wide one); its wheelDelta is 120 a notch.
    expect(wheelPixels(wheel({ deltaY: 88 }, 0, -120))).toEqual({ dx: 0, dy: 54 });
    expect(wheelPixels(wheel({ deltaX: -108 }, 120, 0))).toEqual({ dx: -54, dy: 0 });
    // A touchpad's part of a notch stays a part.
    expect(wheelPixels(wheel({ deltaY: -9 }, 0, 20))).toEqual({ dx: 0, dy: -9 });
    // Without wheelDelta: pixels as they are, lines at 18 pixels.
    expect(wheelPixels(wheel({ deltaY: 40 }))).toEqual({ dx: 0, dy: 40 });
    expect(wheelPixels(wheel({ deltaY: 3, deltaMode: WheelEvent.DOM_DELTA_LINE }))).toEqual({
      dx: 0,
      dy: 54,
    });
  });

  it("follows a drag into another window of the session, and holds it elsewhere", async () => {
    const t = await session(0);
    // Window 0 at (0, 0) 800 x 600; window 1 at (1000, 0) 400 x 300 showing
    // the remote desktop's right part.
    await t.report("clientSurfaceResized", 0, 800, 600);
    await t.report("windowMoved", 0, 0, 0);
    await t.report("clientSurfaceResized", 1, 400, 300);
    await t.report("windowMoved", 1, 1000, 0);
    await t.report("updateTextureInfo", 0, 800, 600, 800, 600, 0, 0);
    await t.report("updateTextureInfo", 1, 400, 300, 400, 300, 800, 0);
    await t.report("windowFocused", 0, 1);
    t.handler.isPinnedToolbar = false;
    expect(t.handler.multiWindowLocalPosition({ x: 1010, y: 20 })).toEqual({
      windowId: 1,
      position: { x: 10, y: 20 },
    });
    expect(t.handler.eventPositionToDesktopPosition({ x: 1010, y: 20, buttons: 1 })).toEqual({
      x: 810,
      y: 20,
    });
    // Between the windows: held on window 0's right edge.
    expect(t.handler.eventPositionToDesktopPosition({ x: 900, y: 20, buttons: 1 })).toEqual({
      x: 800,
      y: 20,
    });
  });
});

describe("KeyboardShortcuts", () => {
  async function dispatcher() {
    const t = await session();
    const shortcuts = new KeyboardShortcuts(t.engine, t.desktop);
    const run = (name: string) => t.native.call(KEYBOARD_SHORTCUTS_CHANNEL, name);
    return { ...t, shortcuts, run };
  }

  it("ctrlKey sends the left Control pressed, then released", async () => {
    const t = await dispatcher();
    await expect(t.run("ctrlKey")).resolves.toEqual({ kind: "success", value: NULL });
    await t.run("altKey");
    expect(t.native.sentOn(C_DESKTOP_CHANNEL)).toEqual([
      call("keyDown", Value.int32(65507), Value.int32(65507)),
      call("keyUp", Value.int32(65507)),
      call("keyDown", Value.int32(0xfe03), Value.int32(0xfe03)),
      call("keyUp", Value.int32(0xfe03)),
    ]);
  });

  it("runs the window shortcuts on the window plug-in", async () => {
    const t = await dispatcher();
    for (const name of ["maximise", "minimise", "restore"]) await t.run(name);
    expect(t.native.sentOn(ORRIN_WINDOW_MANAGER_CHANNEL).map((s) => s.method)).toEqual([
      "maximise",
      "minimise",
      "restore",
    ]);
  });

  it("ignores unknown, disabled and unfocused shortcuts, answering each with no value", async () => {
    const t = await dispatcher();
    const ran: string[] = [];
    KeyboardShortcuts.addShortcut(
      t.engine,
      new KeyboardShortcut(
        "chat",
        () => false,
        () => ran.push("chat"),
      ),
    );
    KeyboardShortcuts.addShortcut(
      t.engine,
      new KeyboardShortcut(
        "fullscreen",
        () => true,
        () => ran.push("first"),
      ),
    );
    KeyboardShortcuts.addShortcut(
      t.engine,
      new KeyboardShortcut(
        "fullscreen",
        () => true,
        () => ran.push("later"),
      ),
    );
    expect(await t.run("no_such_shortcut")).toEqual({ kind: "success", value: NULL });
    await t.run("chat");
    await t.run("fullscreen");
    await t.native.call(ORRIN_WINDOW_MANAGER_CHANNEL, "blur");
    await t.run("fullscreen");
    await t.run("ctrlKey");
    await t.native.call(ORRIN_WINDOW_MANAGER_CHANNEL, "focus");
    await t.run("fullscreen");
    expect(ran).toEqual(["later", "later"]);
    expect(t.native.sentOn(C_DESKTOP_CHANNEL)).toEqual([]);
    expect(shortcutTable(t.engine).names.slice(0, 2)).toEqual(["ctrlKey", "altKey"]);
  });

  it("stops listening when it goes", async () => {
    const t = await dispatcher();
    t.shortcuts.dispose();
    expect(await t.run("ctrlKey")).toEqual({ kind: "notImplemented" });
  });
});

describe("CDesktopModel keyboard capture", () => {
  it("switches the native capture on and off", async () => {
    const t = await session();
    t.desktop.startHandlingKeys();
    t.desktop.stopHandlingKeys();
    t.desktop.closeSession();
    await flush();
    expect(t.native.sentOn(KEY_HANDLER_CHANNEL).map((s) => s.method)).toEqual([
      "startHandlingKeys",
      "stopHandlingKeys",
    ]);
    expect(t.native.sentOn(C_DESKTOP_CHANNEL)).toEqual([
      { channel: C_DESKTOP_CHANNEL, method: "closeSession", args: NULL },
    ]);
  });
});

describe("DesktopCanvasModel", () => {
  it("takes the texture id and shown size; a bad item keeps the id but tells nobody", async () => {
    const t = await session();
    const model = new DesktopCanvasModel(t.engine.messenger);
    let told = 0;
    model.subscribe(() => told++);
    const tex = (args: ReturnType<typeof Value.list>) =>
      t.native.call(UPDATE_TEX_INFO_CHANNEL, "updateTextureInfo", args);
    expect(
      await tex(Value.list([Value.int64(7n), ...[800, 600, 400, 300, 0, 0].map(Value.int32)])),
    ).toEqual({
      kind: "success",
      value: NULL,
    });
    expect([model.textureId, model.visibleSize, model.textureSize, told]).toEqual([
      7,
      { width: 400, height: 300 },
      { width: 800, height: 600 },
      1,
    ]);
    const bad = await tex(Value.list([Value.int32(9), Value.int32(1), Value.string("x")]));
    expect(bad.kind).toBe("error");
    expect([model.textureId, told]).toEqual([9, 1]);
    expect(await t.native.call(UPDATE_TEX_INFO_CHANNEL, "other")).toEqual({
      kind: "success",
      value: NULL,
    });
  });
});

describe("ConnectionProgressState", () => {
  it("shows the latest status; a text that is not a string fails and changes nothing", async () => {
    const t = await session();
    const seen: (string | null)[] = [];
    const state = new ConnectionProgressState(t.engine.messenger, (s) => seen.push(s));
    const progress = (method: string, args = NULL) =>
      t.native.call(CONNECTION_PROGRESS_CHANNEL, method, args);
    await progress("connectionSuccessful");
    await progress("showStatusText", Value.list([Value.string("Negotiating")]));
    expect((await progress("showStatusText", Value.list([Value.int32(1)]))).kind).toBe("error");
    expect(await progress("unknown")).toEqual({ kind: "success", value: NULL });
    expect(seen).toEqual([CONNECTION_SUCCESSFUL_TEXT, "Negotiating"]);
    expect(state.statusText).toBe("Negotiating");
  });
});

describe("bump scroll", () => {
  it.each([
    // [position, content, viewport, current, speed, result]
    ["content fits", 0, 800, 800, 0, 10, 0],
    ["very left edge", 0, 2000, 800, 500, 10, 400],
    ["very right edge", 799, 2000, 800, 500, 10, 600],
    ["right zone's inner border", 790, 2000, 800, 500, 10, 510],
    ["middle", 400, 2000, 800, 500, 10, 500],
    ["held at the far limit", 799, 2000, 800, 1200, 10, 1200],
    ["held at zero", 0, 2000, 800, 30, 10, 0],
  ])("%s", (_, position, content, viewport, current, speed, result) => {
    expect(scrollAmount(position, content, viewport, current, speed)).toBe(result);
  });
});

describe("desktop placement", () => {
  it("shows the visible part of the desktop with its source offset", () => {
    const viewport = { left: 0, top: 30, width: 800, height: 570 };
    expect(
      desktopPlacement(3n, { left: -100, top: -20, width: 1920, height: 1080 }, viewport, 1920, 1),
    ).toMatchObject({
      rect: { x: 0, y: 30, width: 800, height: 570 },
      scrollX: 100,
      scrollY: 50,
      scale: 1,
    });
    expect(
      desktopPlacement(3n, { left: 200, top: 130, width: 400, height: 300 }, viewport, 800, 2),
    ).toMatchObject({ rect: { x: 200, y: 130, width: 400, height: 300 }, scrollX: 0, scale: 0.5 });
    expect(
      desktopPlacement(3n, { left: 900, top: 0, width: 10, height: 10 }, viewport, 10, 1),
    ).toBe(null);
  });

  it("sends a scale down of its own only for a stretched desktop", () => {
    const viewport = { left: 0, top: 30, width: 480, height: 300 };
    const kept = desktopPlacement(
      3n,
      { left: 0, top: 30, width: 480, height: 360 },
      viewport,
      640,
      1,
      480,
    );
    expect(kept?.scaleY).toBeUndefined();
    expect(
      desktopPlacement(3n, { left: 0, top: -70, width: 480, height: 400 }, viewport, 640, 1, 480),
    ).toMatchObject({ scale: 0.75, scaleY: 400 / 480, scrollY: 100 / (400 / 480) });
  });
});
