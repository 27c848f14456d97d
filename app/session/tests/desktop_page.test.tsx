import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ConnectedViewerApp } from "../../connected_viewer_app";
import { NULL, Value, asDouble, asList } from "../../engine/channel_value";
import { TEXTURE_PLACEMENT_CHANNEL } from "../../engine/texture_placement";
import { MULTI_WINDOW_MANAGER_CHANNEL } from "../../multi_window/multi_window_manager";
import { DESKTOP_WINDOW_CHANNEL } from "../../multi_window/desktop_window_model";
import { fakeNative, flush, methodsOn, ok, testEngine } from "../../tests/fake_native";
import { C_DESKTOP_CHANNEL, KEY_HANDLER_CHANNEL } from "../c_desktop_model";
import { CONNECTION_PROGRESS_CHANNEL } from "../connection_progress";
import { UPDATE_TEX_INFO_CHANNEL } from "../desktop_canvas_model";
import { MSG_BOX_WIDTH } from "../msg_box_dialog";
import { MSG_BOX_CHANNEL } from "../msg_box_model";
import { ORRIN_WINDOW_MANAGER_CHANNEL } from "../../utils/orrin_window_manager";
import { ThemeModel } from "../../model/theme_model";
import { ModelProviders, listening } from "../../model/model_providers";

async function page(prefs: Record<string, unknown> = {}) {
  const native = fakeNative();
  for (const c of [C_DESKTOP_CHANNEL, KEY_HANDLER_CHANNEL, TEXTURE_PLACEMENT_CHANNEL])
    native.answerAny(c, () => ok());
  const engine = testEngine(native, { prefs });
  const theme = new ThemeModel(engine.messenger);
  render(
    <ModelProviders models={[listening(ThemeModel, theme)]}>
      <ConnectedViewerApp engine={engine} />
    </ModelProviders>,
  );
  await act(() => flush());
  const texture = () =>
    act(async () => {
      await native.call(
        UPDATE_TEX_INFO_CHANNEL,
        "updateTextureInfo",
        Value.list([7, 640, 480, 640, 480, 0, 0].map(Value.int32)),
      );
    });
  return { native, engine, texture };
}

const key = (k: string) => document.querySelector(`[data-key="${k}"]`);

afterEach(cleanup);

describe("DesktopPage", () => {
  it("shows the native overlay over the picture, Reconnect and Close or Cancel only when asked, until it goes", async () => {
    const t = await page();
    await t.texture();
    const overlay = (text: string, actions: boolean, cancel = false) =>
      act(async () => {
        await t.native.call(
          DESKTOP_WINDOW_CHANNEL,
          "setOverlay",
          Value.list([Value.string(text), Value.bool(actions), Value.bool(cancel)]),
        );
      });
    expect(key("sessionOverlay")).toBe(null);
    await overlay("Attempting to reconnect to Tolmar Server...", false, true);
    expect(key("sessionOverlayText")?.textContent).toBe(
      "Attempting to reconnect to Tolmar Server...",
    );
    expect(key("sessionOverlayReconnect")).toBe(null);
    fireEvent.click(key("sessionOverlayCancel")!);
    await overlay("Not responding", true);
    expect(key("sessionOverlayText")?.textContent).toBe("Not responding");
    expect(key("sessionOverlayCancel")).toBe(null);
    expect(key("desktopTexture")).not.toBe(null);
    fireEvent.click(key("sessionOverlayReconnect")!);
    fireEvent.click(key("sessionOverlayClose")!);
    await act(() => flush());
    expect(methodsOn(t.native, C_DESKTOP_CHANNEL)).toEqual([
      "closeSession",
      "reconnectSession",
      "closeSession",
    ]);
    await overlay("", false);
    expect(key("sessionOverlay")).toBe(null);
  });

  it("shows the progress text until the first texture, then the desktop over its texture", async () => {
    const t = await page();
    await act(async () => {
      await t.native.call(CONNECTION_PROGRESS_CHANNEL, "connectionSuccessful");
    });
    expect(screen.getByText("Connection successful, preparing desktop ...")).toBeTruthy();
    await t.texture();
    await act(() => flush());
    expect(key("connectionProgress")).toBe(null);
    expect(key("desktopTexture")?.getAttribute("data-texture-id")).toBe("7");
    // The canvas took the keyboard focus, and so the native side the keys.
    expect(methodsOn(t.native, KEY_HANDLER_CHANNEL)).toEqual(["startHandlingKeys"]);
    expect(methodsOn(t.native, MULTI_WINDOW_MANAGER_CHANNEL)).toContain("updateWindowData");
  });

  it("sizes a window with no desktop to the message box that says why, and only then", async () => {
    const t = await page();
    const sizes = () =>
      t.native
        .sentOn(ORRIN_WINDOW_MANAGER_CHANNEL)
        .filter((c) => c.method === "setSize")
        .map((c) => asList(c.args).slice(1).map(asDouble));
    let id = 0;
    const box = (msg: string) =>
      act(async () => {
        await t.native.call(
          MSG_BOX_CHANNEL,
          "show",
          Value.map([
            [Value.string("id"), Value.int32(++id)],
            [Value.string("msg"), Value.string(msg)],
            [Value.string("title"), Value.string("server - Tessaly Rezuroz")],
            [Value.string("icon"), Value.string("error")],
          ]),
        );
      });
    await box("The connection was refused by the computer");
    await act(() => flush());
    // The box, its frame's margins and the pinned toolbar; then centred.
    expect(sizes()).toEqual([[MSG_BOX_WIDTH + 64, 160 + 64 + 30]]);
    const calls = methodsOn(t.native, ORRIN_WINDOW_MANAGER_CHANNEL);
    expect(calls.lastIndexOf("setAlignment")).toBeGreaterThan(calls.lastIndexOf("setSize"));
    // With a desktop shown the window keeps its size.
    fireEvent.click(key("msgBoxFirstButton")!);
    await t.texture();
    await box("Server shutting down");
    await act(() => flush());
    expect(sizes()).toHaveLength(1);
  });

  it("pins the toolbar when nothing is stored; unpinning stores it and reports no decoration", async () => {
    const t = await page();
    await t.texture();
    expect(key("pinnedToolbar")).not.toBe(null);
    expect(key("desktopPage")!.firstElementChild).toBe(key("pinnedToolbar"));
    fireEvent.click(key("pinToolbar")!);
    await act(() => flush());
    expect(key("pinnedToolbar")).toBe(null);
    expect(key("floatingToolbar")).not.toBe(null);
    // The desktop's area is the page's only row, the floating toolbar over it.
    const rows = [...key("desktopPage")!.children];
    expect(rows).toHaveLength(1);
    expect(rows[0]!.contains(key("desktopTexture"))).toBe(true);
    expect(rows[0]!.contains(key("floatingToolbar"))).toBe(true);
    expect(await t.engine.preferences.getBool("toolbarPinned")).toBe(false);
    const decorations = t.native
      .sentOn(MULTI_WINDOW_MANAGER_CHANNEL)
      .filter((s) => s.method === "updateExtraDecorationSize");
    expect(decorations.at(-1)?.args).toEqual(
      Value.list([Value.int32(0), Value.double(0), Value.double(0)]),
    );
  });

  it("keeps the keyboard on the desktop through toolbar clicks and focus that falls to the page", async () => {
    const t = await page();
    await t.texture();
    await act(() => flush());
    const desktop = key("desktopKeyboard") as HTMLElement;
    expect(document.activeElement).toBe(desktop);
    // A toolbar button does not take the focus from the desktop.
    for (const button of ["toolbarFullScreenButton", "pinToolbar"])
      expect(fireEvent.mouseDown(key(button)!)).toBe(false);
    // Focus that lands on the page itself comes back.
    act(() => desktop.blur());
    expect(document.activeElement).toBe(document.body);
    await act(() => new Promise((r) => setTimeout(r, 10)));
    expect(document.activeElement).toBe(desktop);
    expect(methodsOn(t.native, KEY_HANDLER_CHANNEL)).toEqual([
      "startHandlingKeys",
      "stopHandlingKeys",
      "startHandlingKeys",
    ]);
  });

  it("opens with the floating toolbar when unpinned before", async () => {
    await page({ toolbarPinned: false });
    expect(key("pinnedToolbar")).toBe(null);
  });

  it("Cancel only hides the disconnect dialog; Terminate hides it and closes the session", async () => {
    const t = await page();
    await t.texture();
    fireEvent.click(key("toolbarDisconnectButtonKey")!);
    expect(screen.getByRole("dialog")).toBeTruthy();
    fireEvent.click(screen.getByText("Cancel"));
    expect(screen.queryByRole("dialog")).toBe(null);
    expect(methodsOn(t.native, C_DESKTOP_CHANNEL)).toEqual([]);
    fireEvent.click(key("toolbarDisconnectButtonKey")!);
    fireEvent.click(screen.getByText("Terminate Connection"));
    await act(() => flush());
    expect(screen.queryByRole("dialog")).toBe(null);
    expect(t.native.sentOn(C_DESKTOP_CHANNEL)).toEqual([
      { channel: C_DESKTOP_CHANNEL, method: "closeSession", args: NULL },
    ]);
  });

  it("the disconnect shortcut closes the session without asking", async () => {
    const t = await page();
    await t.texture();
    await act(async () => {
      await t.native.call("com.tessaly.connect/keyboardShortcuts", "disconnect");
    });
    expect(screen.queryByRole("dialog")).toBe(null);
    expect(methodsOn(t.native, C_DESKTOP_CHANNEL)).toEqual(["closeSession"]);
  });
});
