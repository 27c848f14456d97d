import { AUDIO_CHANNEL } from "../audio_settings_model";
import { CHAT2_CHANNEL, CHAT_CHANNEL } from "../chat_model";
import { TOOLBAR_ITEMS_CHANNEL } from "../toolbar_items_model";
import { act, fireEvent, render } from "@testing-library/react";
import { ConnectedViewerApp } from "../../connected_viewer_app";
import { NULL, Value, type ChannelValue } from "../../engine/channel_value";
import { TEXTURE_PLACEMENT_CHANNEL } from "../../engine/texture_placement";
import { ModelProviders, listening } from "../../model/model_providers";
import { ThemeModel } from "../../model/theme_model";
import { fakeNative, flush, ok, testEngine } from "../../tests/fake_native";
import { FILE_CHOOSER_CHANNEL } from "../../utils/file_utils";
import { C_DESKTOP_CHANNEL, KEY_HANDLER_CHANNEL } from "../c_desktop_model";
import { ELEVATE_CHANNEL } from "../elevate_model";
import { FOPS_ACTIONS_CHANNEL } from "../../file_manager/file_manager_model";
import { SEND_KEY_COMBO_CHANNEL } from "../key_combo_model";
import { MONITOR_SELECT_ACTIONS_CHANNEL } from "../monitor_select_model";
import { REQUEST_THUMBNAILS_CHANNEL } from "../monitor_select_thumbnails_model";
import { REBOOT_CHANNEL } from "../reboot_model";
import { SET_SCALING_CHANNEL } from "../scaling_model";
import { CLIPBOARD_KEYSTROKES_CHANNEL } from "../send_clipboard_keystrokes_model";
import { PASSWD_KEYSTROKES_CHANNEL } from "../send_password_keystrokes_model";
import { SESSION_INFO_CHANNEL } from "../session_info_model";
import { UPDATE_TEX_INFO_CHANNEL } from "../desktop_canvas_model";

// A session window on a scripted native side, with its first desktop picture.
// jsdom has no pointer events of its own.
if (!("PointerEvent" in globalThis)) {
  class PointerEventForTest extends MouseEvent {
    readonly pointerId: number;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerId = init.pointerId ?? 0;
    }
  }
  (globalThis as Record<string, unknown>).PointerEvent = PointerEventForTest;
}

export async function page(prefs: Record<string, unknown> = {}) {
  const native = fakeNative();
  for (const c of [
    C_DESKTOP_CHANNEL,
    KEY_HANDLER_CHANNEL,
    TEXTURE_PLACEMENT_CHANNEL,
    SET_SCALING_CHANNEL,
    SEND_KEY_COMBO_CHANNEL,
    ELEVATE_CHANNEL,
    REBOOT_CHANNEL,
    CLIPBOARD_KEYSTROKES_CHANNEL,
    PASSWD_KEYSTROKES_CHANNEL,
    SESSION_INFO_CHANNEL,
    MONITOR_SELECT_ACTIONS_CHANNEL,
    REQUEST_THUMBNAILS_CHANNEL,
    FOPS_ACTIONS_CHANNEL,
    AUDIO_CHANNEL,
    CHAT_CHANNEL,
    CHAT2_CHANNEL,
    TOOLBAR_ITEMS_CHANNEL,
  ])
    native.answerAny(c, () => ok());
  native.answer(FILE_CHOOSER_CHANNEL, "getSavePath", () => ok(Value.string("/tmp/info.txt")));
  const engine = testEngine(native, { prefs });
  const theme = new ThemeModel(engine.messenger);
  render(
    <ModelProviders models={[listening(ThemeModel, theme)]}>
      <ConnectedViewerApp engine={engine} />
    </ModelProviders>,
  );
  await act(() => flush());
  // The desktop's first picture: from then on the window runs its shortcuts.
  await act(async () => {
    await native.call(
      UPDATE_TEX_INFO_CHANNEL,
      "updateTextureInfo",
      Value.list([7, 640, 480, 640, 480, 0, 0].map(Value.int32)),
    );
    await flush();
  });
  const call = (channel: string, method: string, args: ChannelValue = NULL) =>
    act(async () => {
      await native.call(channel, method, args);
      await flush();
    });
  return { native, engine, call };
}

export const key = (k: string) => document.querySelector<HTMLElement>(`[data-key="${k}"]`);
export const tap = (k: string) =>
  act(async () => {
    fireEvent.click(key(k)!);
    await flush();
  });
