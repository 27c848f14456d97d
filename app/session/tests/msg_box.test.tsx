import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent } from "@testing-library/react";
import { NULL, Value } from "../../engine/channel_value";
import { FakeMessenger } from "../../engine/fake_messenger";
import { renderThemed } from "../../widget/tests/render_with_theme";
import { MsgBoxDialog } from "../msg_box_dialog";
import { MSG_BOX_CHANNEL, MsgBoxModel } from "../msg_box_model";

const s = Value.string;
const q = (key: string) => document.querySelector(`[data-key="${key}"]`) as HTMLElement | null;

function request(fields: {
  id?: number;
  msg?: string;
  icon?: string;
  buttons?: string;
  okText?: string;
  cancelText?: string;
}) {
  return Value.map([
    [s("id"), Value.int32(fields.id ?? 1)],
    [s("msg"), s(fields.msg ?? "The server refused the password.")],
    [s("title"), s("Connection ended")],
    [s("icon"), fields.icon ? s(fields.icon) : NULL],
    [s("buttons"), fields.buttons ? s(fields.buttons) : NULL],
    [s("defaultSecond"), Value.bool(false)],
    [s("okText"), fields.okText ? s(fields.okText) : NULL],
    [s("cancelText"), fields.cancelText ? s(fields.cancelText) : NULL],
  ]);
}

describe("MsgBoxDialog", () => {
  // Unmounted, not only emptied: a mounted dialog's transition timers
  // would otherwise fire after the file's window is gone.
  afterEach(cleanup);

  it.each([
    ["a question, Yes", { icon: "question", buttons: "yesNo" }, "Yes", "No", true, true],
    ["a question, No", { icon: "question", buttons: "yesNo" }, "Yes", "No", false, false],
    ["OK and Cancel", { icon: "warning", buttons: "okCancel" }, "OK", "Cancel", false, false],
    ["an error with OK only", { icon: "error", buttons: "ok" }, "OK", null, true, true],
    [
      "labels of the caller",
      { icon: "info", okText: "Continue", cancelText: "Stop" },
      "Continue",
      "Stop",
      false,
      false,
    ],
    ["no symbol for another icon", { icon: "stop" }, "OK", null, true, true],
  ])("%s", async (_n, fields, first, second, pressFirst, answer) => {
    const native = new FakeMessenger();
    const model = new MsgBoxModel(native, undefined, () => {});
    renderThemed(<MsgBoxDialog model={model} />);
    await act(async () => {
      await native.call(MSG_BOX_CHANNEL, "show", request(fields));
    });
    expect(q("msgBoxText")!.textContent).toBe("The server refused the password.");
    expect(q("msgBoxFirstButton")!.textContent).toBe(first);
    expect(q("msgBoxSecondButton")?.textContent ?? null).toBe(second);
    const known = ["error", "question", "warning", "info"].includes(fields.icon ?? "");
    expect(document.querySelector('[data-key^="msgBoxIcon_"]') !== null).toBe(known);
    await act(async () =>
      fireEvent.click(q(pressFirst ? "msgBoxFirstButton" : "msgBoxSecondButton")!),
    );
    expect(native.sentOn(MSG_BOX_CHANNEL).map((c) => [c.method, c.args])).toEqual([
      ["msgBoxResult", Value.list([Value.int32(1), Value.bool(answer)])],
    ]);
    expect(q("msgBoxDialog")).toBeNull();
  });

  // A fresh page is sent the boxes still open, with the ids they were shown
  // with: each answer names its box, whatever the page showed before.
  it("boxes asked together are answered in turn, each with its id", async () => {
    const native = new FakeMessenger();
    const model = new MsgBoxModel(native, undefined, () => {});
    renderThemed(<MsgBoxDialog model={model} />);
    await act(async () => {
      await native.call(
        MSG_BOX_CHANNEL,
        "show",
        request({ id: 7, msg: "Reboot?", buttons: "yesNo" }),
      );
      await native.call(MSG_BOX_CHANNEL, "show", request({ id: 9, msg: "Failed", buttons: "ok" }));
    });
    expect(q("msgBoxText")!.textContent).toBe("Reboot?");
    await act(async () => fireEvent.click(q("msgBoxSecondButton")!));
    expect(q("msgBoxText")!.textContent).toBe("Failed");
    expect(q("msgBoxSecondButton")).toBeNull();
    await act(async () => fireEvent.click(q("msgBoxFirstButton")!));
    expect(native.sentOn(MSG_BOX_CHANNEL).map((c) => c.args)).toEqual([
      Value.list([Value.int32(7), Value.bool(false)]),
      Value.list([Value.int32(9), Value.bool(true)]),
    ]);
    expect(q("msgBoxDialog")).toBeNull();
  });

  // The sound back, "The sound stopped" is no longer so: its owner
  // withdraws it, on show or waiting, and nothing is answered for it.
  it("a withdrawn box goes, shown or waiting", async () => {
    const native = new FakeMessenger();
    const model = new MsgBoxModel(native, undefined, () => {});
    renderThemed(<MsgBoxDialog model={model} />);
    await act(async () => {
      for (const [id, msg] of [
        [3, "The sound stopped"],
        [4, "Waiting"],
        [5, "Last"],
      ] as const)
        await native.call(MSG_BOX_CHANNEL, "show", request({ id, msg }));
    });
    expect(q("msgBoxText")!.textContent).toBe("The sound stopped");
    await act(async () => {
      await native.call(MSG_BOX_CHANNEL, "withdraw", Value.int32(4));
      await native.call(MSG_BOX_CHANNEL, "withdraw", Value.int32(3));
      await native.call(MSG_BOX_CHANNEL, "withdraw", Value.int32(99));
    });
    expect(q("msgBoxText")!.textContent).toBe("Last");
    await act(async () => fireEvent.click(q("msgBoxFirstButton")!));
    expect(native.sentOn(MSG_BOX_CHANNEL).map((c) => c.args)).toEqual([
      Value.list([Value.int32(5), Value.bool(true)]),
    ]);
    expect(q("msgBoxDialog")).toBeNull();
  });

  it("a box without an id is not shown: its answer could reach no box", async () => {
    const native = new FakeMessenger();
    const logged: unknown[][] = [];
    const model = new MsgBoxModel(native, undefined, (...args) => logged.push(args));
    renderThemed(<MsgBoxDialog model={model} />);
    const noId = Value.map([
      [s("msg"), s("Reboot?")],
      [s("buttons"), s("yesNo")],
    ]);
    await act(async () => {
      await native.call(MSG_BOX_CHANNEL, "show", noId);
    });
    expect(q("msgBoxDialog")).toBeNull();
    expect(logged).toHaveLength(1);
    model.answer(true);
    expect(native.sentOn(MSG_BOX_CHANNEL)).toEqual([]);
  });
});
