import type { ReactNode } from "react";
import { oncePerEngine, type AppEngine } from "./app_engine";
import { Localization } from "./l10n/app_localizations";
import { appLocalizationsEn } from "./l10n/app_localizations_en";
import { MessageBus } from "./model/message_bus";
import { DesktopNavigator } from "./popup/message_dialog";
import { ModelProviders, ModelSet, plain } from "./model/model_providers";
import { DesktopWindowModel } from "./multi_window/desktop_window_model";
import { MultiWindowManager } from "./multi_window/multi_window_manager";
import { AudioSettingsModel } from "./session/audio_settings_model";
import { BkzModel } from "./session/bkz_model";
import { BumpScrollSpeedModel } from "./session/bump_scroll_speed_model";
import { CDesktopModel } from "./session/c_desktop_model";
import { ChatModel } from "./session/chat_model";
import { ToolbarItemsModel } from "./session/toolbar_items_model";
import { DesktopCanvasModel } from "./session/desktop_canvas_model";
import { DisconnectDialogViewModel } from "./session/disconnect_dialog_view_model";
import { ElevateModel } from "./session/elevate_model";
import { showElevationDialog } from "./session/elevation_dialog";
import { ElevationChannel, ElevationModel } from "./session/elevation_model";
import { FileManagerModel } from "./file_manager/file_manager_model";
import { FullScreenModel } from "./session/full_screen_model";
import { KeyComboModel } from "./session/key_combo_model";
import { registerModelShortcuts } from "./session/model_shortcuts";
import { InteractiveTextModel } from "./session/interactive_text_model";
import { MonitorSelectModel } from "./session/monitor_select_model";
import { MsgBoxModel } from "./session/msg_box_model";
import { PreConnectionViewModel } from "./session/pre_connection_view_model";
import { RebootModel } from "./session/reboot_model";
import { ScalingModel } from "./session/scaling_model";
import { ScreenRecorderModel } from "./session/screen_recorder_model";
import { SendClipboardKeystrokesModel } from "./session/send_clipboard_keystrokes_model";
import { SendPasswordKeystrokesModel } from "./session/send_password_keystrokes_model";
import { SessionInfoModel } from "./session/session_info_model";
import { DeviceSettingsModel } from "./settings/device_settings_model";
import { HostClipboard } from "./utils/host_clipboard";
import { UrlLauncher } from "./utils/url_launcher";

// The standard buttons' labels in the language in force.
function msgBoxLabels() {
  const l = Localization.current ?? appLocalizationsEn;
  return { ok: l.btn_ok, cancel: l.btn_cancel, yes: l.message_dialog_yes, no: l.message_dialog_no };
}

function recorderTexts() {
  const l = Localization.current ?? appLocalizationsEn;
  return {
    hasStarted: l.screen_recorder_has_started,
    start: l.screen_recorder_start,
    startButton: l.screen_recorder_start_button_text,
    chooseFolder: l.screen_recorder_choose_folder,
  };
}

// A session window's models: built once per engine, before the root
// control, in a fixed order.
export class ConnectedViewerAppProviders {
  readonly messageBus = new MessageBus();
  readonly models: ModelSet;
  readonly desktopWindowModel: DesktopWindowModel;
  readonly multiWindowManager: MultiWindowManager;
  readonly desktop: CDesktopModel;
  readonly keyCombo: KeyComboModel;

  static readonly ensureInitialized = oncePerEngine(
    (engine) => new ConnectedViewerAppProviders(engine),
  );

  private constructor(engine: AppEngine) {
    const bus = this.messageBus;
    const set = new ModelSet();
    const make = set.make.bind(set);
    const urls = new UrlLauncher(engine.messenger);
    make(
      PreConnectionViewModel,
      () => new PreConnectionViewModel(bus, engine.messenger, (url) => urls.open(url), engine.log),
    );
    make(DesktopCanvasModel, () => new DesktopCanvasModel(engine.messenger));

    // The window model comes later in the order; it is read only once the page runs.
    const messenger = engine.messenger;
    const log = engine.log;
    const fullScreen = make(
      FullScreenModel,
      () => new FullScreenModel(() => engine.windowManager, log),
    );
    engine.windowManager.addListener(fullScreen);
    const scaling = make(ScalingModel, () => new ScalingModel(messenger, log));
    const monitors = make(MonitorSelectModel, () => new MonitorSelectModel(messenger, log));
    const chat = make(ChatModel, () => new ChatModel(messenger, log));
    make(ToolbarItemsModel, () => new ToolbarItemsModel(messenger, log));
    const sessionInfo = make(SessionInfoModel, () => new SessionInfoModel(messenger, log));
    const fileManager = make(FileManagerModel, () => new FileManagerModel(messenger, log));
    const recorder = make(
      ScreenRecorderModel,
      () => new ScreenRecorderModel(messenger, recorderTexts, log),
    );
    const clipboardOfHost = new HostClipboard(messenger);
    make(BkzModel, () => new BkzModel(messenger, (text) => clipboardOfHost.setText(text)));
    make(RebootModel, () => new RebootModel(messenger, log));
    const elevate = make(ElevateModel, () => new ElevateModel(messenger, log));
    make(DisconnectDialogViewModel, () => new DisconnectDialogViewModel());
    make(InteractiveTextModel, () => new InteractiveTextModel(bus, messenger, log));
    make(AudioSettingsModel, () => new AudioSettingsModel(engine, bus));
    const navigator = new DesktopNavigator(engine);
    make(
      ElevationModel,
      () =>
        new ElevationModel(
          new ElevationChannel(messenger),
          (model) => showElevationDialog(navigator, model),
          log,
        ),
    );
    make(MsgBoxModel, () => new MsgBoxModel(engine.messenger, msgBoxLabels, engine.log));
    const desktopWindow = make(DesktopWindowModel, () => new DesktopWindowModel(engine));

    make(DeviceSettingsModel, () => new DeviceSettingsModel(engine));
    const passwd = make(
      SendPasswordKeystrokesModel,
      () => new SendPasswordKeystrokesModel(messenger, log),
    );
    const clipboard = make(
      SendClipboardKeystrokesModel,
      () => new SendClipboardKeystrokesModel(messenger, log),
    );
    make(BumpScrollSpeedModel, () => new BumpScrollSpeedModel(engine.messenger));
    this.models = set;
    this.desktopWindowModel = desktopWindow;
    this.multiWindowManager = new MultiWindowManager(engine, desktopWindow);
    engine.windowManager.addListener(desktopWindow);
    this.desktop = new CDesktopModel(engine.messenger, engine.log);
    this.keyCombo = new KeyComboModel(messenger, log);
    registerModelShortcuts(engine, {
      fullScreen,
      scaling,
      monitors,
      sessionInfo,
      elevate,
      passwd,
      clipboard,
      fileManager,
      recorder,
      chat,
    });
  }

  providers = ({ children }: { children?: ReactNode }) => (
    <ModelProviders
      models={[
        plain(MessageBus, this.messageBus),
        ...this.models.listening(),
        plain(MultiWindowManager, this.multiWindowManager),
        plain(CDesktopModel, this.desktop),
        plain(KeyComboModel, this.keyCombo),
      ]}
    >
      {children}
    </ModelProviders>
  );
}
