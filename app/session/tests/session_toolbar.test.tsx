import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { key, page, tap } from "./session_page_fixture";
import { Value, asText, mapGet } from "../../engine/channel_value";
import { encodeErrorReply } from "../../engine/channel_codec";
import { TEXTURE_PLACEMENT_CHANNEL } from "../../engine/texture_placement";
import { flush, methodsOn, ok } from "../../tests/fake_native";
import { FILE_CHOOSER_CHANNEL } from "../../utils/file_utils";
import { ORRIN_WINDOW_MANAGER_CHANNEL } from "../../utils/orrin_window_manager";
import { AUDIO_CHANNEL, AUDIO_DIALOG_CHANNEL } from "../audio_settings_model";
import { ELEVATE_CHANNEL } from "../elevate_model";
import { KEYBOARD_SHORTCUTS_CHANNEL } from "../keyboard_shortcuts";
import { SEND_KEY_COMBO_CHANNEL } from "../key_combo_model";
import { MONITOR_SELECT_ACTIONS_CHANNEL, MONITOR_SELECT_CHANNEL } from "../monitor_select_model";
import {
  REQUEST_THUMBNAILS_CHANNEL,
  UPDATE_THUMBNAILS_CHANNEL,
} from "../monitor_select_thumbnails_model";
import { REBOOT_CHANNEL } from "../reboot_model";
import { SCALING_CHANNEL, SET_SCALING_CHANNEL } from "../scaling_model";
import { CLIPBOARD_KEYSTROKES_CHANNEL } from "../send_clipboard_keystrokes_model";
import { PASSWD_KEYSTROKES_CHANNEL } from "../send_password_keystrokes_model";
import { SESSION_INFO_CHANNEL } from "../session_info_model";

// The keyed controls of the pinned bar's middle group, in order.
const shownButtons = () =>
  [...document.querySelectorAll('[data-key="pinnedToolbar"] [data-key^="toolbar"]')]
    .map((e) => e.getAttribute("data-key"))
    .filter((k) => k !== "toolbarMenuButton");

afterEach(cleanup);

describe("pinned toolbar", () => {
  it("shows the features the native side offers, in order, and hides withdrawn ones", async () => {
    const t = await page();
    expect(shownButtons()).toEqual([
      "toolbarFullScreenButton",
      "toolbarKeyComboButton",
      "toolbarDisconnectButtonKey",
    ]);
    await t.call(SCALING_CHANNEL, "enable", Value.int32(0));
    await t.call(MONITOR_SELECT_CHANNEL, "setEnabled", Value.bool(true));
    await t.call(
      MONITOR_SELECT_CHANNEL,
      "setCurrentSelection",
      Value.list([Value.int32(0), Value.bool(false)]),
    );
    await t.call(MONITOR_SELECT_CHANNEL, "setNumberOfMonitors", Value.int32(2));
    await t.call(ELEVATE_CHANNEL, "enable", Value.bool(true));
    await t.call(REBOOT_CHANNEL, "showEnabled", Value.bool(true));
    expect(shownButtons()).toEqual([
      "toolbarFullScreenButton",
      "toolbarScalingButton",
      "toolbarMonitorButton",
      "toolbarNextMonitorButton",
      "toolbarKeyComboButton",
      "toolbarDisconnectButtonKey",
      "toolbarElevateButton",
      "toolbarRebootButton",
    ]);
    await t.call(ELEVATE_CHANNEL, "enable", Value.bool(false));
    await t.call(MONITOR_SELECT_CHANNEL, "setNumberOfMonitors", Value.int32(1));
    expect(shownButtons()).not.toContain("toolbarElevateButton");
    expect(shownButtons()).not.toContain("toolbarMonitorButton");
  });

  it.each([
    ["toolbarKeyComboButton", SEND_KEY_COMBO_CHANNEL, "sendKeyCombo"],
    ["toolbarElevateButton", ELEVATE_CHANNEL, "elevate"],
    ["toolbarRebootButton", REBOOT_CHANNEL, "reboot"],
  ])("%s sends %s %s", async (button, channel, method) => {
    const t = await page();
    await t.call(ELEVATE_CHANNEL, "enable", Value.bool(true));
    await t.call(REBOOT_CHANNEL, "showEnabled", Value.bool(true));
    await tap(button);
    expect(methodsOn(t.native, channel)).toEqual([method]);
  });

  it("the audio button shows while the connection has audio, its icon following muted", async () => {
    const t = await page();
    const label = () => key("toolbarAudioButton")?.getAttribute("aria-label");
    expect(shownButtons()).not.toContain("toolbarAudioButton");
    await t.call(AUDIO_CHANNEL, "enabled", Value.bool(true));
    await t.call(AUDIO_CHANNEL, "muted", Value.bool(true));
    expect(shownButtons()).toContain("toolbarAudioButton");
    expect(label()).toBe("Unmute audio");
    await tap("toolbarAudioButton");
    expect(t.native.sentOn(AUDIO_CHANNEL).map((s) => [s.method, s.args])).toEqual([
      ["mute", Value.list([Value.bool(false), Value.bool(false)])],
    ]);
    await t.call(AUDIO_CHANNEL, "muted", Value.bool(false));
    expect(label()).toBe("Mute audio");
    // A wrong kind is refused and changes nothing.
    await t.call(AUDIO_CHANNEL, "muted", Value.int32(1));
    expect(label()).toBe("Mute audio");
    await t.call(AUDIO_CHANNEL, "enabled", Value.bool(false));
    expect(shownButtons()).not.toContain("toolbarAudioButton");
  });

  it("the audio question: playing unmutes, declining mutes, both remembered", async () => {
    for (const [answer, mute] of [
      ["audioQuestionYes", false],
      ["audioQuestionNo", true],
    ] as const) {
      const t = await page();
      expect(key("audioQuestion")).toBeNull();
      await t.call(
        AUDIO_DIALOG_CHANNEL,
        "showAudioDialog",
        Value.list([Value.string("Hear it?"), Value.string("Play"), Value.string("Don't")]),
      );
      await waitFor(() => expect(key("audioQuestion")?.textContent).toBe("Hear it?"));
      expect(key(answer)?.textContent).toBe(mute ? "Don't" : "Play");
      await tap(answer);
      const sent = [["mute", Value.list([Value.bool(mute), Value.bool(true)])]];
      expect(t.native.sentOn(AUDIO_CHANNEL).map((s) => [s.method, s.args])).toEqual(sent);
      await waitFor(() => expect(key("audioQuestion")).toBeNull());
      cleanup();
    }
  });

  it("full screen follows the button and the window's own change", async () => {
    const t = await page();
    const button = () => key("toolbarFullScreenButton")!.getAttribute("aria-label");
    expect(button()).toBe("Enter full screen");
    await tap("toolbarFullScreenButton");
    const asked = t.native
      .sentOn(ORRIN_WINDOW_MANAGER_CHANNEL)
      .filter((s) => s.method === "setFullScreen");
    expect(asked.map((s) => s.args)).toEqual([Value.bool(true)]);
    expect(button()).toBe("Exit full screen");
    await t.call(ORRIN_WINDOW_MANAGER_CHANNEL, "leaveFullScreen");
    expect(button()).toBe("Enter full screen");
  });

  it.each<[string, boolean, string[]]>([
    // The session's settings are the native side's Properties item.
    ["neither keystroke feature", false, ["toolbarMenu_sessionInfo"]],
    [
      "both keystroke features",
      true,
      [
        "toolbarMenu_sessionInfo",
        "toolbarMenu_sendPasswdKeystrokes",
        "toolbarMenu_sendClipboardKeystrokes",
      ],
    ],
  ])("the menu with %s", async (_name, on, entries) => {
    const t = await page();
    await t.call(PASSWD_KEYSTROKES_CHANNEL, "enable", Value.bool(on));
    await t.call(CLIPBOARD_KEYSTROKES_CHANNEL, "enable", Value.bool(on));
    await tap("toolbarMenuButton");
    const shown = [...document.querySelectorAll('[data-key^="toolbarMenu_"]')].map((e) =>
      e.getAttribute("data-key"),
    );
    expect(shown).toEqual(entries);
    if (!on) return;
    await tap("toolbarMenu_sendPasswdKeystrokes");
    expect(methodsOn(t.native, PASSWD_KEYSTROKES_CHANNEL)).toEqual(["send"]);
    expect(methodsOn(t.native, CLIPBOARD_KEYSTROKES_CHANNEL)).toEqual([]);
  });

  it("the scaling menu ticks the option in force and sends only a change", async () => {
    const t = await page();
    await t.call(SCALING_CHANNEL, "enable", Value.int32(1));
    await tap("toolbarScalingButton");
    const ticked = () =>
      [...document.querySelectorAll('[data-key^="scalingItem"]')].map(
        (e) => e.getAttribute("aria-checked") === "true",
      );
    expect(ticked()).toEqual([false, true, false, false]);
    expect(screen.getByText("Actual Size (100%)")).toBeTruthy();
    await tap("scalingItem1");
    expect(methodsOn(t.native, SET_SCALING_CHANNEL)).toEqual([]);
    await tap("toolbarScalingButton");
    await tap("scalingItem3");
    expect(t.native.sentOn(SET_SCALING_CHANNEL).map((s) => s.args)).toEqual([Value.int32(3)]);
    await t.call(SCALING_CHANNEL, "updateScaling", Value.int32(-1));
    await tap("toolbarScalingButton");
    expect(ticked()).toEqual([false, false, false, false]);
  });

  it("session information asks afresh, shows the rows and saves them as text", async () => {
    const t = await page();
    await tap("toolbarMenuButton");
    await tap("toolbarMenu_sessionInfo");
    expect(methodsOn(t.native, SESSION_INFO_CHANNEL)).toEqual(["sessionInfo"]);
    const strings = (...xs: string[]) => Value.list(xs.map(Value.string));
    await t.call(
      SESSION_INFO_CHANNEL,
      "sessionInfoLabels",
      strings("Server", "Encryption", "User"),
    );
    await t.call(SESSION_INFO_CHANNEL, "sessionInfoValues", strings("host1", "AES"));
    expect(screen.getByText("host1")).toBeTruthy();
    // A label without its value waits with "loading...".
    expect(key("sessionInfoRow2Label")?.textContent).toBe("User");
    expect(key("sessionInfoRow2Value")?.textContent).toBe("loading...");
    await tap("sessionInfoSaveAs");
    const save = t.native.sentOn(FILE_CHOOSER_CHANNEL)[0]!.args;
    const arg = (k: string) => asText(mapGet(save, Value.string(k))!);
    expect([arg("suggestedName"), arg("content")]).toEqual([
      "tolmarconnectsessioninfo.txt",
      "Server host1\nEncryption AES\n",
    ]);
    await tap("sessionInfoOk");
    // Gone once its closing transition has run.
    await waitFor(() => expect(key("sessionInfoDialog")).toBe(null));
    // The shortcut opens it too, and asks again.
    await t.call(KEYBOARD_SHORTCUTS_CHANNEL, "session_info");
    expect(key("sessionInfoDialog")).not.toBe(null);
    expect(methodsOn(t.native, SESSION_INFO_CHANNEL)).toEqual(["sessionInfo", "sessionInfo"]);
  });

  it("a save that fails says so in the dialog, and the next good one clears it", async () => {
    const t = await page();
    // As the native side answers when the chosen file cannot be written.
    t.native.answer(FILE_CHOOSER_CHANNEL, "getSavePath", () =>
      encodeErrorReply("error", "Writing the chosen file: Permission denied (13)"),
    );
    await tap("toolbarMenuButton");
    await tap("toolbarMenu_sessionInfo");
    expect(key("sessionInfoSaveFailure")).toBe(null);
    await tap("sessionInfoSaveAs");
    await waitFor(() => expect(key("sessionInfoSaveFailure")).not.toBe(null));
    expect(key("sessionInfoSaveFailure")?.textContent).toBe(
      "The session information could not be saved: Writing the chosen file: Permission denied (13)",
    );
    expect(key("sessionInfoDialog")).not.toBe(null);
    t.native.answer(FILE_CHOOSER_CHANNEL, "getSavePath", () => ok(Value.string("/tmp/info.txt")));
    await tap("sessionInfoSaveAs");
    await waitFor(() => expect(key("sessionInfoSaveFailure")).toBe(null));
    // A cancelled panel is no failure either.
    t.native.answer(FILE_CHOOSER_CHANNEL, "getSavePath", () => ok());
    await tap("sessionInfoSaveAs");
    await act(() => flush());
    expect(key("sessionInfoSaveFailure")).toBe(null);
  });

  it.each<[string, string, string, string | null]>([
    ["key_combo always works", "key_combo", SEND_KEY_COMBO_CHANNEL, "sendKeyCombo"],
    ["elevate does nothing while disabled", "elevate", ELEVATE_CHANNEL, null],
    ["next_scaling does nothing while disabled", "next_scaling", SET_SCALING_CHANNEL, null],
    ["fullscreen always works", "fullscreen", ORRIN_WINDOW_MANAGER_CHANNEL, "setFullScreen"],
  ])("shortcut: %s", async (_name, shortcut, channel, method) => {
    const t = await page();
    const before = methodsOn(t.native, channel).filter((m) => m === method).length;
    await t.call(KEYBOARD_SHORTCUTS_CHANNEL, shortcut);
    const sent = methodsOn(t.native, channel);
    if (method) expect(sent.filter((m) => m === method).length).toBe(before + 1);
    else expect(sent).toEqual([]);
  });
});

describe("floating toolbar", () => {
  const fab = () => key("unpinnedDraggableFabKey")!;
  const press = (x: number, y: number, moves: [number, number][] = []) =>
    act(async () => {
      fireEvent.pointerDown(fab(), { button: 0, pointerId: 1, clientX: x, clientY: y });
      for (const [mx, my] of moves)
        fireEvent.pointerMove(fab(), { pointerId: 1, clientX: mx, clientY: my });
      const [ux, uy] = moves.at(-1) ?? [x, y];
      fireEvent.pointerUp(fab(), { pointerId: 1, clientX: ux, clientY: uy });
      await flush();
    });

  it("has no menu; a tap unfolds the strip, pin first and full screen last", async () => {
    await page({ toolbarPinned: false });
    expect(key("toolbarMenuButton")).toBe(null);
    expect(key("unpinnedToolbarMenu")).toBe(null);
    await press(30, 30);
    const order = [...key("unpinnedToolbarMenu")!.querySelectorAll("[data-key]")].map((e) =>
      e.getAttribute("data-key"),
    );
    expect(order).toEqual([
      "pinToolbar",
      "toolbarDisconnectButtonKey",
      "toolbarKeyComboButton",
      "toolbarFullScreenButton",
    ]);
    // A tap outside the group folds it.
    await act(async () => {
      fireEvent.pointerDown(document.body);
      await flush();
    });
    expect(key("unpinnedToolbarMenu")).toBe(null);
  });

  it("a drag folds the strip, moves the FAB inside the margin and stores where", async () => {
    const t = await page({ toolbarPinned: false });
    await press(30, 30);
    expect(key("unpinnedToolbarMenu")).not.toBe(null);
    await press(30, 30, [
      [60, 60],
      [5, 400],
    ]);
    expect(key("unpinnedToolbarMenu")).toBe(null);
    expect([fab().style.left, fab().style.top]).toEqual(["20px", "390px"]);
    expect(await t.engine.preferences.getDouble("fabPositionY")).toBe(390);
  });

  it("in the lower half the strip opens upward above the FAB", async () => {
    await page({ toolbarPinned: false, fabPositionY: 600, fabScreenPercentageY: 600 / 768 });
    await press(30, 610);
    const strip = key("unpinnedToolbarMenu")!;
    expect(strip.style.bottom).toBe(`${768 - 600}px`);
  });

  it("the pin button pins it again", async () => {
    const t = await page({ toolbarPinned: false });
    await press(30, 30);
    await tap("pinToolbar");
    expect(key("pinnedToolbar")).not.toBe(null);
    expect(await t.engine.preferences.getBool("toolbarPinned")).toBe(true);
  });
});

describe("monitor selection", () => {
  async function twoMonitors() {
    const t = await page();
    await t.call(MONITOR_SELECT_CHANNEL, "setEnabled", Value.bool(true));
    await t.call(
      MONITOR_SELECT_CHANNEL,
      "setCurrentSelection",
      Value.list([Value.int32(0), Value.bool(false)]),
    );
    await t.call(MONITOR_SELECT_CHANNEL, "setNumberOfMonitors", Value.int32(2));
    return t;
  }
  const selections = (t: Awaited<ReturnType<typeof page>>) =>
    t.native.sentOn(MONITOR_SELECT_ACTIONS_CHANNEL).map((s) => s.args);
  const sel = (m: number, multi: boolean) => Value.list([Value.int32(m), Value.bool(multi)]);

  it("opens once, asks for thumbnails, places each texture and picks a monitor", async () => {
    const t = await twoMonitors();
    await tap("toolbarMonitorButton");
    await tap("toolbarMonitorButton");
    expect(document.querySelectorAll('[data-key="monitorSelectDialog"]')).toHaveLength(1);
    expect(methodsOn(t.native, REQUEST_THUMBNAILS_CHANNEL)).toEqual(["requestThumbnails"]);
    const tiles = [...document.querySelectorAll('[data-key^="monitorTile"]')].map((e) =>
      e.getAttribute("data-key"),
    );
    expect(tiles).toEqual(["monitorTile0", "monitorTile1", "monitorTile-1"]);
    // Spinners until the pictures come; a monitor left out keeps its spinner.
    expect(document.querySelectorAll('[role="progressbar"]')).toHaveLength(3);
    await t.call(
      UPDATE_THUMBNAILS_CHANNEL,
      "updateThumbnails",
      Value.map([[Value.int32(1), Value.int64(41n)]]),
    );
    expect(document.querySelectorAll('[role="progressbar"]')).toHaveLength(2);
    const placed = t.native
      .sentOn(TEXTURE_PLACEMENT_CHANNEL)
      .filter((s) => s.method === "place")
      .map((s) => mapGet(s.args, Value.string("id")));
    expect(placed).toContainEqual(Value.int64(41n));
    await tap("monitorTile1");
    expect(selections(t)).toEqual([sel(1, false)]);
    await waitFor(() => expect(key("monitorSelectDialog")).toBe(null));
    expect(methodsOn(t.native, TEXTURE_PLACEMENT_CHANNEL)).toContain("remove");
  });

  it("multi view removes the border and goes with the next tile", async () => {
    const t = await twoMonitors();
    await tap("toolbarMonitorButton");
    const border = () => key("monitorTile0")!.style.border;
    expect(border()).not.toContain("transparent");
    await tap("monitorView_multiView");
    expect(border()).toContain("transparent");
    await tap("monitorTile0");
    expect(selections(t)).toEqual([sel(0, true)]);
  });

  it("the selected tile without a view change only closes; next monitor wraps", async () => {
    const t = await twoMonitors();
    await tap("toolbarMonitorButton");
    await tap("monitorTile0");
    expect(selections(t)).toEqual([]);
    await tap("toolbarNextMonitorButton");
    await tap("toolbarNextMonitorButton");
    expect(selections(t)).toEqual([sel(1, false), sel(0, false)]);
    await t.call(KEYBOARD_SHORTCUTS_CHANNEL, "select_next_monitor");
    expect(selections(t)).toHaveLength(3);
  });
});
