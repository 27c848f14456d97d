import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent } from "@testing-library/react";
import { NULL, Value } from "../../engine/channel_value";
import { FakeMessenger } from "../../engine/fake_messenger";
import { ok } from "../../tests/fake_native";
import { useModel } from "../../model/use_model";
import { renderThemed } from "../../widget/tests/render_with_theme";
import { ScreenRecorderInfoDialog, ScreenRecorderResultDialog } from "../screen_recorder_dialogs";
import {
  RECORD_ACTION_CHANNEL,
  RECORD_STATE_CHANNEL,
  ScreenRecorderModel,
} from "../screen_recorder_model";

const q = (key: string) => document.querySelector(`[data-key="${key}"]`) as HTMLElement | null;
const s = Value.string;

// The boxes as the session page shows them.
function Boxes({ model }: { model: ScreenRecorderModel }) {
  useModel(model);
  return (
    <>
      {model.showType !== "none" && <ScreenRecorderInfoDialog model={model} />}
      {model.showResult && <ScreenRecorderResultDialog model={model} />}
    </>
  );
}

function setup(chosen: string | null = null) {
  const native = new FakeMessenger();
  native.answerAny(RECORD_ACTION_CHANNEL, () => ok());
  const picks: string[] = [];
  const model = new ScreenRecorderModel(
    native,
    undefined,
    () => {},
    async (title, folder) => {
      picks.push(`${title} at ${folder}`);
      return chosen;
    },
  );
  renderThemed(<Boxes model={model} />);
  const fromNative = (method: string, args = NULL) =>
    act(async () => {
      await native.call(RECORD_STATE_CHANNEL, method, args);
    });
  const sent = () => native.sentOn(RECORD_ACTION_CHANNEL).map((c) => c.method);
  const wait = (ms: number) =>
    act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  return { native, model, fromNative, sent, wait, picks };
}

describe("screen recorder", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it("the first tap shows the start prompt, which stays and sends nothing until Start", async () => {
    const t = setup();
    await t.fromNative("enabled", Value.bool(true));
    act(() => t.model.toggleRecordingButton());
    expect(q("screenRecorderInfoText")!.textContent).toBe("Start screen recording");
    expect(q("screenRecorderStartButton")!.textContent).toBe("Start recording");
    await t.wait(60_000);
    expect(q("screenRecorderInfoDialog")).not.toBeNull();
    expect(t.sent()).toEqual([]);
    await act(async () => {
      fireEvent.click(q("screenRecorderStartButton")!);
    });
    expect(t.sent()).toEqual(["toggleRecording"]);
    expect(q("screenRecorderInfoDialog")).toBeNull();
  });

  it.each([
    ["after STOPPED", ["STOPPED", "RECORDING"], true],
    ["without a state before", ["RECORDING"], false],
  ])("RECORDING %s", async (_n, states, told) => {
    const t = setup();
    for (const state of states) await t.fromNative("state", s(state));
    expect(q("screenRecorderInfoText")?.textContent ?? null).toBe(
      told ? "Screen recording has started" : null,
    );
    await t.wait(4_900);
    expect(q("screenRecorderInfoDialog") !== null).toBe(told);
    await t.wait(200);
    expect(q("screenRecorderInfoDialog")).toBeNull();
  });

  it("a recording that stops shows where it went; Open folder asks for it and hides the box", async () => {
    const t = setup();
    await t.fromNative("videoFolder", s("/home/ana/Videos/Tessaly"));
    await t.fromNative("state", s("STOPPED"));
    await t.fromNative("state", s("RECORDING"));
    expect(q("screenRecorderResultDialog")).toBeNull();
    await t.fromNative("state", s("STOPPED"));
    expect(q("screenRecorderResultText")!.textContent).toBe(
      "You can access your screen recording file in:\n/home/ana/Videos/Tessaly",
    );
    // A new state clears the notice.
    expect(q("screenRecorderInfoDialog")).toBeNull();
    await act(async () => {
      fireEvent.click(q("screenRecorderOpenFolder")!);
    });
    expect(t.sent()).toEqual(["openRecordingLocation"]);
    expect(q("screenRecorderResultDialog")).toBeNull();
  });

  it("Close hides the result box and sends nothing", async () => {
    const t = setup();
    await t.fromNative("state", s("RECORDING"));
    await t.fromNative("state", s("STOPPED"));
    fireEvent.click(q("screenRecorderResultClose")!);
    expect(q("screenRecorderResultDialog")).toBeNull();
    expect(t.sent()).toEqual([]);
  });

  it("a new text restarts the timer, the same text does not; errors stay 10 s", async () => {
    const t = setup();
    await t.fromNative("showInfo", s("First"));
    await t.wait(3_000);
    await t.fromNative("showInfo", s("Second"));
    await t.wait(3_000);
    expect(q("screenRecorderInfoText")!.textContent).toBe("Second");
    await t.fromNative("showInfo", s("Second"));
    await t.wait(2_100);
    expect(q("screenRecorderInfoDialog")).toBeNull();
    await t.fromNative("showError", s("The folder has gone"));
    await t.wait(9_900);
    expect(q("screenRecorderInfoText")!.textContent).toBe("The folder has gone");
    await t.wait(200);
    expect(q("screenRecorderInfoDialog")).toBeNull();
  });

  it("the close button hides a notice at once", async () => {
    const t = setup();
    await t.fromNative("showInfo", s("Stopped at the remote computer"));
    fireEvent.click(q("screenRecorderInfoClose")!);
    expect(q("screenRecorderInfoDialog")).toBeNull();
    expect(t.model.showType).toBe("none");
  });

  it("a tap while recording stops it and shows no prompt", async () => {
    const t = setup();
    await t.fromNative("state", s("RECORDING"));
    act(() => t.model.toggleRecordingButton());
    await act(async () => {});
    expect(t.sent()).toEqual(["toggleRecording"]);
    expect(q("screenRecorderInfoDialog")).toBeNull();
  });

  it("the shortcut's start sends at once, without the prompt", async () => {
    const t = setup();
    await act(async () => {
      await t.model.startRecording();
    });
    expect(t.sent()).toEqual(["toggleRecording"]);
    expect(q("screenRecorderInfoDialog")).toBeNull();
  });

  it.each([
    ["a folder picked", "/media/usb/recordings", ["setFolder", "folderSetCallback"]],
    ["the dialog cancelled", null, ["folderSetCallback"]],
  ])("chooseFolder, %s", async (_n, chosen, methods) => {
    const t = setup(chosen);
    await t.fromNative("videoFolder", s("/home/ana/Videos/Tessaly"));
    await t.fromNative("chooseFolder", s(""));
    expect(t.picks).toEqual(["Choose a folder for recordings at /home/ana/Videos/Tessaly"]);
    expect(t.sent()).toEqual(methods);
    if (chosen)
      expect(t.native.sentOn(RECORD_ACTION_CHANNEL)[0]!.args).toEqual(Value.string(chosen));
    expect(t.model.videoFolder).toBe(chosen ?? "/home/ana/Videos/Tessaly");
  });

  it("a folder the native side refuses is not shown as the folder", async () => {
    const native = new FakeMessenger();
    native.answer(RECORD_ACTION_CHANNEL, "setFolder", () => {
      throw new Error("Not a folder that can be written");
    });
    const logged: unknown[] = [];
    const model = new ScreenRecorderModel(
      native,
      undefined,
      (...a) => logged.push(a),
      async () => "relative",
    );
    await model.pickFolder();
    expect(model.videoFolder).toBeUndefined();
    expect(logged).toHaveLength(1);
  });

  it("the button's picture follows the state; a wrong kind is an error answer", async () => {
    const t = setup();
    expect(t.model.isRecording).toBe(false);
    await t.fromNative("state", s("RECORDING"));
    expect(t.model.isRecording).toBe(true);
    const bad = await t.native.call(RECORD_STATE_CHANNEL, "enabled", s("yes"));
    expect(bad.kind).toBe("error");
    expect(t.model.isEnabled).toBe(false);
  });
});
