import type { AppEngine } from "../app_engine";
import type { ChatModel } from "./chat_model";
import { dialogStackOf } from "../popup/dialog_host";
import type { ElevateModel } from "./elevate_model";
import type { FileManagerModel } from "../file_manager/file_manager_model";
import type { FullScreenModel } from "./full_screen_model";
import { KeyboardShortcut, KeyboardShortcuts } from "./keyboard_shortcuts";
import type { MonitorSelectModel } from "./monitor_select_model";
import type { ScalingModel } from "./scaling_model";
import type { ScreenRecorderModel } from "./screen_recorder_model";
import type { SendClipboardKeystrokesModel } from "./send_clipboard_keystrokes_model";
import type { SendPasswordKeystrokesModel } from "./send_password_keystrokes_model";
import { SessionInfoDialog } from "./session_info_dialog";
import type { SessionInfoModel } from "./session_info_model";

// The shortcuts the window's feature models answer, registered once when
// the window's models are made.
export function registerModelShortcuts(
  engine: AppEngine,
  m: {
    fullScreen: FullScreenModel;
    scaling: ScalingModel;
    monitors: MonitorSelectModel;
    sessionInfo: SessionInfoModel;
    elevate: ElevateModel;
    passwd: SendPasswordKeystrokesModel;
    clipboard: SendClipboardKeystrokesModel;
    fileManager: FileManagerModel;
    recorder: ScreenRecorderModel;
    chat: ChatModel;
  },
): void {
  const always = () => true;
  const add = (name: string, enabled: () => boolean, action: () => void) =>
    KeyboardShortcuts.addShortcut(engine, new KeyboardShortcut(name, enabled, action));
  add("fullscreen", always, () => m.fullScreen.toggleFullScreen());
  add("session_info", always, () => {
    const dialogs = dialogStackOf(engine.desktopNavigatorKey);
    if (!dialogs.isHosted) return;
    void SessionInfoDialog.show(dialogs, m.sessionInfo, engine.messenger, engine.log);
  });
  add("send_clipboard_keystrokes", always, () => void m.clipboard.sendClipboardKeystrokes());
  add("send_pwd_keystrokes", always, () => void m.passwd.sendPasswordKeystrokes());
  add(
    "elevate",
    () => m.elevate.isEnabled,
    () => void m.elevate.requestElevate(),
  );
  add(
    "file_manager",
    () => m.fileManager.enabled,
    () => void m.fileManager.startFileManager(true),
  );
  // Starts or stops without the start prompt.
  add(
    "toggle_recording",
    () => m.recorder.isEnabled,
    () => void m.recorder.startRecording(),
  );
  add(
    "chat",
    () => m.chat.isEnabled,
    () => void m.chat.startChat(),
  );
  add(
    "next_scaling",
    () => m.scaling.isEnabled,
    () => m.scaling.nextScaling(),
  );
  add(
    "select_next_monitor",
    () => m.monitors.canSelectNext,
    () => m.monitors.selectNextMonitor(),
  );
}
