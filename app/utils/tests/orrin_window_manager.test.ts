import { describe, expect, it } from "vitest";
import { NULL, Value, type ChannelValue } from "../../engine/channel_value";
import { encodeErrorReply } from "../../engine/channel_codec";
import { fakeNative } from "../../tests/fake_native";
import {
  ORRIN_WINDOW_MANAGER_CHANNEL,
  OrrinWindowManager,
  type OrrinWindowListener,
} from "../orrin_window_manager";

const CH = ORRIN_WINDOW_MANAGER_CHANNEL;
const d = (...xs: number[]) => Value.list(xs.map(Value.double));

function manager(ratio: number | null = 2) {
  const native = fakeNative({ x: 100, y: 50, width: 640, height: 480 });
  return { native, wm: new OrrinWindowManager(native, () => ratio) };
}

describe("OrrinWindowManager commands", () => {
  it.each<[string, (wm: OrrinWindowManager) => Promise<unknown>, string, ChannelValue]>([
    ["setPosition", (wm) => wm.setPosition({ x: 3, y: 4 }), "setPosition", d(2, 3, 4)],
    ["setSize", (wm) => wm.setSize({ width: 800, height: 600 }), "setSize", d(2, 800, 600)],
    [
      "setMinimumSize",
      (wm) => wm.setMinimumSize({ width: 1280, height: 720 }),
      "setMinSize",
      d(2, 1280, 720),
    ],
    ["setAlignment", (wm) => wm.setAlignment(), "setAlignment", d(0, 0)],
    ["setFullScreen", (wm) => wm.setFullScreen(true), "setFullScreen", Value.bool(true)],
    ["setTitle", (wm) => wm.setTitle("Desk"), "setTitle", Value.string("Desk")],
    ["maximise", (wm) => wm.maximise(), "maximise", NULL],
    ["minimise", (wm) => wm.minimise(), "minimise", NULL],
    ["restore", (wm) => wm.restore(), "restore", NULL],
    ["show", (wm) => wm.show(), "show", NULL],
    ["focus", (wm) => wm.focus(), "focus", NULL],
    ["getGeometry", (wm) => wm.getGeometry(), "getGeometry", Value.double(2)],
  ])("%s sends %s", async (_, run, method, args) => {
    const { native, wm } = manager();
    await run(wm);
    expect(native.sentOn(CH)).toEqual([{ channel: CH, method, args }]);
  });

  it("reads the geometry from the plug-in's map", async () => {
    const { wm } = manager();
    await expect(wm.getGeometry()).resolves.toEqual({
      left: 100,
      top: 50,
      right: 740,
      bottom: 530,
    });
    await expect(wm.getSize()).resolves.toEqual({ width: 640, height: 480 });
    await expect(wm.getPosition()).resolves.toEqual({ x: 100, y: 50 });
  });

  it("without a window view skips geometry, position and size, but not the rest", async () => {
    const { native, wm } = manager(null);
    await expect(wm.getGeometry()).resolves.toEqual({ left: 0, top: 0, right: 0, bottom: 0 });
    await wm.setPosition({ x: 1, y: 1 });
    await wm.setSize({ width: 1, height: 1 });
    await wm.setMinimumSize({ width: 1, height: 1 });
    await wm.setAlignment();
    expect(native.sentOn(CH).map((s) => s.method)).toEqual(["setAlignment"]);
  });

  it("ends a command with the plug-in's error", async () => {
    const { native, wm } = manager();
    native.answer(CH, "show", () => encodeErrorReply("error", "no window"));
    await expect(wm.show()).rejects.toThrow("no window");
  });
});

class Recorder implements OrrinWindowListener {
  constructor(
    readonly name: string,
    readonly heard: string[],
  ) {}
  onWindowFocus = () => this.heard.push(`${this.name} focus`);
  onWindowBlur = () => this.heard.push(`${this.name} blur`);
  onWindowMoved = () => this.heard.push(`${this.name} moved`);
  onWindowResized = () => this.heard.push(`${this.name} resized`);
  onWindowClose = () => this.heard.push(`${this.name} close`);
  onEnterFullScreen = () => this.heard.push(`${this.name} enterFullScreen`);
  onLeaveFullScreen = () => this.heard.push(`${this.name} leaveFullScreen`);
}

const answeredNull = { kind: "success", value: NULL };

describe("OrrinWindowManager events", () => {
  it.each(["focus", "blur", "moved", "resized", "close", "enterFullScreen", "leaveFullScreen"])(
    "%s reaches every listener in order",
    async (event) => {
      const { native, wm } = manager();
      const heard: string[] = [];
      wm.addListener(new Recorder("a", heard));
      wm.addListener({}); // one that hears nothing
      wm.addListener(new Recorder("b", heard));
      await expect(native.call(CH, event)).resolves.toEqual(answeredNull);
      expect(heard).toEqual([`a ${event}`, `b ${event}`]);
    },
  );

  it("answers an unknown event with null", async () => {
    const { native } = manager();
    await expect(native.call(CH, "wobble")).resolves.toEqual(answeredNull);
  });

  it("lets a listener added twice hear twice, and removes one occurrence at a time", async () => {
    const { native, wm } = manager();
    const heard: string[] = [];
    const a = new Recorder("a", heard);
    wm.addListener(a);
    wm.addListener(a);
    await native.call(CH, "focus");
    wm.removeListener(a);
    await native.call(CH, "blur");
    wm.removeListener(a);
    await native.call(CH, "close");
    expect(heard).toEqual(["a focus", "a focus", "a blur"]);
  });

  it("skips a listener removed earlier in the same event, and tells one added then only later", async () => {
    const { native, wm } = manager();
    const heard: string[] = [];
    const late = new Recorder("late", heard);
    const c = new Recorder("c", heard);
    const twice = new Recorder("twice", heard);
    wm.addListener({
      onWindowFocus: () => {
        heard.push("changer");
        wm.addListener(late);
        wm.removeListener(c);
        wm.removeListener(twice);
      },
    });
    wm.addListener(new Recorder("b", heard));
    wm.addListener(c);
    wm.addListener(twice);
    wm.addListener(twice);
    await expect(native.call(CH, "focus")).resolves.toEqual(answeredNull);
    expect(heard).toEqual(["changer", "b focus", "twice focus"]);
    heard.length = 0;
    await native.call(CH, "blur");
    expect(heard).toEqual(["b blur", "twice blur", "late blur"]);
  });

  it("tells the others when one listener fails, and answers with its error", async () => {
    const { native, wm } = manager();
    const heard: string[] = [];
    wm.addListener({
      onWindowClose: () => {
        throw new Error("listener broke");
      },
    });
    wm.addListener(new Recorder("b", heard));
    const reply = await native.call(CH, "close");
    expect(reply).toMatchObject({ kind: "error", message: "listener broke" });
    expect(heard).toEqual(["b close"]);
  });
});
