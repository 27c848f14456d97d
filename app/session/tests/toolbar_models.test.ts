import { describe, expect, it } from "vitest";
import { NULL, Value, type ChannelValue } from "../../engine/channel_value";
import { FakeMessenger } from "../../engine/fake_messenger";
import { ok } from "../../tests/fake_native";
import type { Model } from "../../model/model";
import { ELEVATE_CHANNEL, ElevateModel } from "../elevate_model";
import type { FeatureChannelModel } from "../feature_channel_model";
import { FullScreenModel } from "../full_screen_model";
import { KeyComboModel, SEND_KEY_COMBO_CHANNEL } from "../key_combo_model";
import { REBOOT_CHANNEL, RebootModel } from "../reboot_model";
import {
  SCALING_CHANNEL,
  SET_SCALING_CHANNEL,
  ScalingModel,
  type ScalingOptions,
} from "../scaling_model";
import {
  CLIPBOARD_KEYSTROKES_CHANNEL,
  SendClipboardKeystrokesModel,
} from "../send_clipboard_keystrokes_model";
import {
  PASSWD_KEYSTROKES_CHANNEL,
  SendPasswordKeystrokesModel,
} from "../send_password_keystrokes_model";
import { SESSION_INFO_CHANNEL, SessionInfoModel } from "../session_info_model";
import type { OrrinWindowManager } from "../../utils/orrin_window_manager";

function native() {
  const n = new FakeMessenger();
  for (const c of [
    SET_SCALING_CHANNEL,
    ELEVATE_CHANNEL,
    REBOOT_CHANNEL,
    CLIPBOARD_KEYSTROKES_CHANNEL,
    PASSWD_KEYSTROKES_CHANNEL,
    SEND_KEY_COMBO_CHANNEL,
    SESSION_INFO_CHANNEL,
  ])
    n.answerAny(c, () => ok());
  return n;
}

function counted<M extends Model>(model: M) {
  let changes = 0;
  model.subscribe(() => changes++);
  return { model, changes: () => changes };
}

const strings = (...xs: string[]) => Value.list(xs.map(Value.string));

describe("switched features", () => {
  interface Feature {
    name: string;
    channel: string;
    enable: string;
    method: string;
    make: (n: FakeMessenger) => { model: FeatureChannelModel; request: () => Promise<void> };
  }
  const features: Feature[] = [
    {
      name: "elevate",
      channel: ELEVATE_CHANNEL,
      enable: "enable",
      method: "elevate",
      make: (n) => {
        const m = new ElevateModel(n);
        return { model: m, request: () => m.requestElevate() };
      },
    },
    {
      name: "reboot",
      channel: REBOOT_CHANNEL,
      enable: "showEnabled",
      method: "reboot",
      make: (n) => {
        const m = new RebootModel(n);
        return { model: m, request: () => m.requestReboot() };
      },
    },
    {
      name: "clipboard keystrokes",
      channel: CLIPBOARD_KEYSTROKES_CHANNEL,
      enable: "enable",
      method: "send",
      make: (n) => {
        const m = new SendClipboardKeystrokesModel(n);
        return { model: m, request: () => m.sendClipboardKeystrokes() };
      },
    },
    {
      name: "password keystrokes",
      channel: PASSWD_KEYSTROKES_CHANNEL,
      enable: "enable",
      method: "send",
      make: (n) => {
        const m = new SendPasswordKeystrokesModel(n);
        return { model: m, request: () => m.sendPasswordKeystrokes() };
      },
    },
  ];

  it.each(features)(
    "$name: starts off, follows the native side, refuses a wrong kind and sends its request",
    async ({ channel, enable, method, make }) => {
      const n = native();
      const made = make(n);
      const { model, changes } = counted(made.model);
      expect(model.isEnabled).toBe(false);
      expect(await n.call(channel, enable, Value.bool(true))).toEqual({
        kind: "success",
        value: NULL,
      });
      expect([model.isEnabled, changes()]).toEqual([true, 1]);
      // A wrong kind is an error answer and changes nothing.
      const bad = await n.call(channel, enable, Value.int32(0));
      expect(bad.kind).toBe("error");
      expect([model.isEnabled, changes()]).toEqual([true, 1]);
      // Unknown names get no value.
      expect(await n.call(channel, "other", NULL)).toEqual({ kind: "success", value: NULL });
      await n.call(channel, enable, Value.bool(false));
      expect([model.isEnabled, changes()]).toEqual([false, 2]);
      await made.request();
      expect(n.sentOn(channel)).toEqual([{ channel, method, args: NULL }]);
    },
  );

  it("a failed request is logged, not thrown", async () => {
    const n = new FakeMessenger();
    const logged: unknown[] = [];
    const m = new RebootModel(n, (...a) => logged.push(a));
    await m.requestReboot();
    expect(logged).toHaveLength(1);
  });

  it("Ctrl+Alt+Del is one call without argument", async () => {
    const n = native();
    await new KeyComboModel(n).invokeSendKeyCombo();
    expect(n.sentOn(SEND_KEY_COMBO_CHANNEL)).toEqual([
      { channel: SEND_KEY_COMBO_CHANNEL, method: "sendKeyCombo", args: NULL },
    ]);
  });
});

describe("ScalingModel", () => {
  const setScalings = (n: FakeMessenger) =>
    n.sentOn(SET_SCALING_CHANNEL).map((s) => [s.method, s.args]);

  it("starts as automatic and unavailable; enable and updateScaling set the option", async () => {
    const n = native();
    const { model, changes } = counted(new ScalingModel(n));
    expect([model.isEnabled, model.scaling]).toEqual([false, "auto"]);
    await n.call(SCALING_CHANNEL, "enable", Value.int32(2));
    expect([model.isEnabled, model.scaling, changes()]).toEqual([true, "fillWidth", 1]);
    await n.call(SCALING_CHANNEL, "updateScaling", Value.int64(3n));
    expect(model.scaling).toBe("fitWidthAndHeight");
    await n.call(SCALING_CHANNEL, "updateScaling", Value.int32(-1));
    expect([model.scaling, changes()]).toEqual([null, 3]);
    expect(setScalings(n)).toEqual([]);
  });

  it("is enabled with no option ticked for a setting that is none of the four", async () => {
    const n = native();
    const model = new ScalingModel(n);
    expect((await n.call(SCALING_CHANNEL, "enable", Value.int32(-1))).kind).toBe("success");
    expect([model.isEnabled, model.scaling]).toEqual([true, null]);
  });

  it.each([
    ["enable", Value.int32(4)],
    ["enable", Value.int32(-2)],
    ["enable", Value.bool(true)],
    ["updateScaling", Value.int32(-2)],
    ["updateScaling", Value.double(1)],
  ])("%s %o is an error answer and changes nothing", async (method, arg) => {
    const n = native();
    const { model, changes } = counted(new ScalingModel(n));
    expect((await n.call(SCALING_CHANNEL, method, arg)).kind).toBe("error");
    expect([model.isEnabled, model.scaling, changes()]).toEqual([false, "auto", 0]);
  });

  it.each<[string, number, ScalingOptions, number[]]>([
    ["from fit width and height wraps to automatic", 3, "auto", [0]],
    ["from automatic to actual size", 0, "actualSize", [1]],
    ["from no option to automatic", -1, "auto", [0]],
  ])("next scaling %s", async (_name, start, next, sent) => {
    const n = native();
    const model = new ScalingModel(n);
    await n.call(SCALING_CHANNEL, "enable", Value.int32(0));
    await n.call(SCALING_CHANNEL, "updateScaling", Value.int32(start));
    model.nextScaling();
    expect(model.scaling).toBe(next);
    expect(setScalings(n)).toEqual(sent.map((i) => ["setScaling", Value.int32(i)]));
  });

  it("choosing the option in force sends nothing", async () => {
    const n = native();
    const model = new ScalingModel(n);
    await n.call(SCALING_CHANNEL, "enable", Value.int32(1));
    model.setScaling("actualSize");
    expect(setScalings(n)).toEqual([]);
    model.setScaling("fillWidth");
    expect(setScalings(n)).toEqual([["setScaling", Value.int32(2)]]);
  });
});

describe("FullScreenModel", () => {
  it("the toggle asks the window; the window's own changes are followed once", () => {
    const asked: boolean[] = [];
    const wm = {
      setFullScreen: async (on: boolean) => void asked.push(on),
    } as unknown as OrrinWindowManager;
    const { model, changes } = counted(new FullScreenModel(() => wm));
    model.toggleFullScreen();
    expect([model.isFullScreen, asked]).toEqual([true, [true]]);
    // Leaving through the window itself, then a repeated report.
    model.onLeaveFullScreen();
    model.onLeaveFullScreen();
    expect([model.isFullScreen, changes(), asked]).toEqual([false, 2, [true]]);
    model.onEnterFullScreen();
    expect([model.isFullScreen, changes()]).toEqual([true, 3]);
  });
});

describe("SessionInfoModel", () => {
  it("asks with an empty list; labels wait for the values; the text has a line per row", async () => {
    const n = native();
    const { model, changes } = counted(new SessionInfoModel(n));
    model.update();
    expect(n.sentOn(SESSION_INFO_CHANNEL)).toEqual([
      { channel: SESSION_INFO_CHANNEL, method: "sessionInfo", args: Value.list([]) },
    ]);
    await n.call(SESSION_INFO_CHANNEL, "sessionInfoLabels", strings("Server", "Encryption"));
    expect(changes()).toBe(0);
    await n.call(SESSION_INFO_CHANNEL, "sessionInfoValues", strings("host1", "AES"));
    expect(changes()).toBe(1);
    expect(model.text).toBe("Server host1\nEncryption AES\n");
  });

  it.each<[string, string[], string[], number]>([
    ["fewer values", ["a", "b", "c"], ["1"], 1],
    ["more values", ["a"], ["1", "2"], 1],
    ["no labels", [], ["1"], 0],
  ])("%s: only rows both lists have", async (_n, labels, values, rows) => {
    const n = native();
    const model = new SessionInfoModel(n);
    await n.call(SESSION_INFO_CHANNEL, "sessionInfoLabels", strings(...labels));
    await n.call(SESSION_INFO_CHANNEL, "sessionInfoValues", strings(...values));
    expect(model.rows).toHaveLength(rows);
  });

  it.each<[string, ChannelValue]>([
    ["sessionInfoLabels", Value.string("x")],
    ["sessionInfoValues", Value.list([Value.int32(1)])],
  ])("%s with a wrong kind is an error answer", async (method, arg) => {
    const n = native();
    const { model, changes } = counted(new SessionInfoModel(n));
    expect((await n.call(SESSION_INFO_CHANNEL, method, arg)).kind).toBe("error");
    expect([model.rows, changes()]).toEqual([[], 0]);
  });
});
