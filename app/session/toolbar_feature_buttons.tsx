import { useEffect } from "react";
import type { AppEngine } from "../app_engine";
import { useL10n } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { useModel } from "../model/use_model";
import {
  EndConnectionIcon,
  FileTransferIcon,
  FullScreenExitIcon,
  FullScreenIcon,
  KeyComboIcon,
  RebootIcon,
  ScreenRecorderActiveIcon,
  ScreenRecorderIdleIcon,
  ShieldIcon,
} from "../widget/icons";
import { CDesktopModel } from "./c_desktop_model";
import { DisconnectDialogViewModel } from "./disconnect_dialog_view_model";
import { ElevateModel } from "./elevate_model";
import { FileManagerModel } from "../file_manager/file_manager_model";
import { FullScreenModel } from "./full_screen_model";
import { KeyComboModel } from "./key_combo_model";
import { KeyboardShortcut, KeyboardShortcuts } from "./keyboard_shortcuts";
import { RebootModel } from "./reboot_model";
import { ScreenRecorderModel } from "./screen_recorder_model";
import { ToolbarButton, type ToolbarAxis } from "./toolbar_button";

interface ButtonProps {
  axis: ToolbarAxis;
}

export function FullScreenToolbarBtn({ axis }: ButtonProps) {
  const l10n = useL10n();
  const model = useModel(useProvided(FullScreenModel));
  const on = model.isFullScreen;
  return (
    <ToolbarButton
      testKey="toolbarFullScreenButton"
      axis={axis}
      icon={on ? FullScreenExitIcon : FullScreenIcon}
      tooltip={on ? l10n.session_toolbar_fullscreen_exit : l10n.session_toolbar_fullscreen_enter}
      onTap={() => model.toggleFullScreen()}
    />
  );
}

// The toolbar's own shortcuts, registered while a toolbar exists in either
// form (the floating strip's buttons exist only while it is open).
export function useToolbarShortcuts(engine: AppEngine): void {
  const keyCombo = useProvided(KeyComboModel);
  const desktop = useProvided(CDesktopModel);
  useEffect(() => {
    const always = () => true;
    KeyboardShortcuts.addShortcut(
      engine,
      new KeyboardShortcut("key_combo", always, () => void keyCombo.invokeSendKeyCombo()),
    );
    // Ends the session at once, without the confirmation.
    KeyboardShortcuts.addShortcut(
      engine,
      new KeyboardShortcut("disconnect", always, () => desktop.closeSession()),
    );
  }, [engine, keyCombo, desktop]);
}

export function KeyComboToolbarBtn({ axis }: ButtonProps) {
  const l10n = useL10n();
  const model = useProvided(KeyComboModel);
  return (
    <ToolbarButton
      testKey="toolbarKeyComboButton"
      axis={axis}
      icon={KeyComboIcon}
      tooltip={l10n.session_toolbar_key_combo}
      onTap={() => void model.invokeSendKeyCombo()}
    />
  );
}

export function DisconnectToolbarBtn({ axis }: ButtonProps) {
  const l10n = useL10n();
  const dialog = useProvided(DisconnectDialogViewModel);
  return (
    <ToolbarButton
      testKey="toolbarDisconnectButtonKey"
      axis={axis}
      icon={EndConnectionIcon}
      tooltip={l10n.session_toolbar_disconnect}
      onTap={() => dialog.showDialog()}
    />
  );
}

export function ElevateToolbarBtn({ axis }: ButtonProps) {
  const l10n = useL10n();
  const model = useModel(useProvided(ElevateModel));
  if (!model.isEnabled) return null;
  return (
    <ToolbarButton
      testKey="toolbarElevateButton"
      axis={axis}
      icon={ShieldIcon}
      tooltip={l10n.session_toolbar_elevate}
      onTap={() => void model.requestElevate()}
    />
  );
}

export function RebootToolbarBtn({ axis }: ButtonProps) {
  const l10n = useL10n();
  const model = useModel(useProvided(RebootModel));
  if (!model.isEnabled) return null;
  return (
    <ToolbarButton
      testKey="toolbarRebootButton"
      axis={axis}
      icon={RebootIcon}
      tooltip={l10n.session_toolbar_reboot}
      onTap={() => void model.requestReboot()}
    />
  );
}

export function FileManagerToolbarBtn({ axis }: ButtonProps) {
  const l10n = useL10n();
  const model = useModel(useProvided(FileManagerModel));
  if (!model.enabled) return null;
  return (
    <ToolbarButton
      testKey="toolbarFileManagerButton"
      axis={axis}
      icon={FileTransferIcon}
      tooltip={l10n.session_toolbar_file_transfer}
      onTap={() => void model.startFileManager(true)}
    />
  );
}

export function RecordToolbarBtn({ axis }: ButtonProps) {
  const l10n = useL10n();
  const model = useModel(useProvided(ScreenRecorderModel));
  if (!model.isEnabled) return null;
  return (
    <ToolbarButton
      testKey="toolbarRecordButton"
      axis={axis}
      icon={model.isRecording ? ScreenRecorderActiveIcon : ScreenRecorderIdleIcon}
      tooltip={l10n.session_toolbar_record}
      onTap={() => model.toggleRecordingButton()}
    />
  );
}
