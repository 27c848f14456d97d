import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ConnectedViewerApp } from "../../connected_viewer_app";
import { NULL, Value } from "../../engine/channel_value";
import { TEXTURE_PLACEMENT_CHANNEL } from "../../engine/texture_placement";
import { MULTI_WINDOW_MANAGER_CHANNEL } from "../../multi_window/multi_window_manager";
import { fakeNative, flush, methodsOn, ok, testEngine } from "../../tests/fake_native";
import { C_DESKTOP_CHANNEL, KEY_HANDLER_CHANNEL } from "../c_desktop_model";
import { CONNECTION_PROGRESS_CHANNEL } from "../connection_progress";
import { UPDATE_TEX_INFO_CHANNEL } from "../desktop_canvas_model";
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
