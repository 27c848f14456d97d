import type { ReactNode } from "react";
import type { AppEngine } from "../app_engine";
import {
  DeviceScreenPreview,
  DeviceThumbnail,
  readScreenPreview,
} from "../device_list/device_thumbnail";
import { Value, asBool, type ChannelValue } from "../engine/channel_value";
import { RecordEntries } from "../utils/channel_args";
import { ConnSettingsChannels } from "../model/channel_helper";
import type { AppLocalizations } from "../l10n/app_localizations";
import type { DialogStack } from "../popup/dialog_host";
import { SettingsModel } from "./settings_model";

export { DeviceScreenPreview };

// One device's own fields, as "fetchDeviceDataResult" carries them.
export class DeviceData {
  constructor(
    readonly uuid: string,
    readonly host: string,
    readonly editableHost: boolean,
    readonly isCurrentSession: boolean,
    readonly nameInTeam: string | null,
    readonly friendlyName: string | null,
    readonly catchphrase: string | null,
    readonly signature: string | null,
    readonly userName: string | null,
    readonly selectedPreview: DeviceScreenPreview,
    readonly thumbnail: DeviceThumbnail | null,
  ) {}

  static fromMap(map: ChannelValue): DeviceData {
    const r = new RecordEntries(map, "device data");
    return new DeviceData(
      r.text("uuid"),
      r.text("host"),
      asBool(r.required("editableHost")),
      asBool(r.required("isCurrentSession")),
      r.textOrNull("nameInTeam"),
      r.textOrNull("friendlyName"),
      r.textOrNull("catchphrase"),
      r.textOrNull("signature"),
      r.textOrNull("username"),
      readScreenPreview(r.textOrNull("selectedPreview")),
      DeviceThumbnail.fromRecord(r.map),
    );
  }
}

// The parameters of the view-only switch, in the order they are written.
export const VIEW_ONLY_PARAMS = [
  "SendPointerEvents",
  "SendKeyEvents",
  "ClientCutText",
  "ServerCutText",
  "ShareFiles",
  "EnableChat",
] as const;

// The scaling choices of a device, in the order offered, with the Scaling
// text each writes: automatic and fit-window keep the desktop's proportions
// when asked to.
export enum DeviceScalingExtended {
  auto = "auto",
  fitWindow = "fitWindow",
  percent100 = "percent100",
  fitWidth = "fitWidth",
  fitHeight = "fitHeight",
  percent50 = "percent50",
  percent150 = "percent150",
  percent200 = "percent200",
}

export const DEVICE_SCALINGS: readonly DeviceScalingExtended[] = [
  DeviceScalingExtended.auto,
  DeviceScalingExtended.fitWindow,
  DeviceScalingExtended.percent100,
  DeviceScalingExtended.fitWidth,
  DeviceScalingExtended.fitHeight,
  DeviceScalingExtended.percent50,
  DeviceScalingExtended.percent150,
  DeviceScalingExtended.percent200,
];

const FIXED_SCALING_TEXT: Partial<Record<DeviceScalingExtended, string>> = {
  [DeviceScalingExtended.percent100]: "100%",
  [DeviceScalingExtended.fitWidth]: "FitWidth",
  [DeviceScalingExtended.fitHeight]: "FitHeight",
  [DeviceScalingExtended.percent50]: "50%",
  [DeviceScalingExtended.percent150]: "150%",
  [DeviceScalingExtended.percent200]: "200%",
};

export const DeviceScaling = {
  value(choice: DeviceScalingExtended, keepAspect: boolean): string {
    if (choice === DeviceScalingExtended.auto) return keepAspect ? "FitAutoAspect" : "FitAuto";
    if (choice === DeviceScalingExtended.fitWindow) return keepAspect ? "AspectFit" : "Fit";
    return FIXED_SCALING_TEXT[choice]!;
  },

  displayName(choice: DeviceScalingExtended, l10n: AppLocalizations): string {
    switch (choice) {
      case DeviceScalingExtended.auto:
        return l10n.scale_automatic;
      case DeviceScalingExtended.fitWindow:
        return l10n.scale_fit_width_and_height;
      case DeviceScalingExtended.percent100:
        return l10n.scale_actual_size;
      case DeviceScalingExtended.fitWidth:
        return l10n.scale_fill_width;
      case DeviceScalingExtended.fitHeight:
        return l10n.scale_fill_height;
      default:
        return FIXED_SCALING_TEXT[choice]!;
    }
  },

  // The first choice whose text (with the proportions kept) is the value;
  // the two texts without them name their choices too.
  fromParam(value: string): DeviceScalingExtended | null {
    if (value === "FitAuto") return DeviceScalingExtended.auto;
    if (value === "Fit") return DeviceScalingExtended.fitWindow;
    return DEVICE_SCALINGS.find((c) => DeviceScaling.value(c, true) === value) ?? null;
  },

  // A value no choice names (75%, say) shows as it stands.
  displayFromParam(value: string, l10n: AppLocalizations): string {
    const choice = DeviceScaling.fromParam(value);
    return choice === null ? value : DeviceScaling.displayName(choice, l10n);
  },
};

// The connection settings and own fields of one device: in a session
// window those of the running connection.
export class DeviceSettingsModel extends SettingsModel {
  deviceData: DeviceData | null = null;
  private completer: { resolve: () => void; done: boolean } | null = null;

  constructor(private readonly engine: AppEngine) {
    super(engine, ConnSettingsChannels);
    this.channels.setMethodHandler("fetchDeviceDataResult", (args) =>
      this.fetchDeviceDataResult(args),
    );
  }

  // Loads the settings of the device (of the running connection when no
  // uuid is given); resolves with the first device data.
  initConfig(uuid?: string): Promise<void> {
    return new Promise<void>((resolve, reject) => {
      const completer = { resolve, done: false };
      this.completer = completer;
      // A refused "initConfig" (no such device, no owner of the pair) loads
      // nothing: the caller hears it instead of waiting for ever.
      this.channels
        .invokeMethod("initConfig", uuid === undefined ? Value.null() : Value.string(uuid))
        .catch((e: unknown) => {
          if (completer.done) return;
          completer.done = true;
          reject(e instanceof Error ? e : new Error(String(e)));
        });
    });
  }

  protected async configReady(): Promise<void> {
    const reply = await this.channels.invokeMethod("requestParams", Value.list([]));
    this.updateParams(reply);
    void this.channels.invokeMethod("fetchDeviceData");
  }

  private fetchDeviceDataResult(args: ChannelValue): void {
    this.deviceData = DeviceData.fromMap(args);
    if (this.completer && !this.completer.done) {
      this.completer.done = true;
      this.completer.resolve();
    }
    this.notify();
  }

  setFriendlyName(name: string): Promise<ChannelValue> {
    return this.channels.invokeMethod("setFriendlyName", Value.string(name));
  }

  setHost(host: string): Promise<ChannelValue> {
    return this.channels.invokeMethod("setHost", Value.string(host));
  }

  setScreenPreview(preview: DeviceScreenPreview): void {
    void this.channels.invokeMethod("setScreenPreview", Value.string(String(preview)));
  }

  setScaling(text: string): void {
    void this.channels.invokeMethod(
      "setScaling",
      Value.list([Value.string(text), Value.int32(this.engine.windowId)]),
    );
  }

  // null while the six do not agree; else whether input is off.
  get isViewOnly(): boolean | null {
    let common: boolean | null = null;
    for (const name of VIEW_ONLY_PARAMS) {
      const v = this.paramMap.get(name)?.boolValue ?? null;
      if (v === null) return null;
      if (common === null) common = v;
      else if (common !== v) return null;
    }
    return common === null ? null : !common;
  }

  get isViewOnlyPolicyLocked(): boolean {
    return VIEW_ONLY_PARAMS.some((name) => this.paramMap.get(name)?.isPolicyLocked ?? false);
  }

  // The dialog's check box passes the negation of its new state.
  setViewOnly(value: boolean): void {
    for (const name of VIEW_ONLY_PARAMS) this.setParamValue(name, value ? "true" : "false");
    this.notify();
  }

  forgetSensitiveData(): void {
    if (!this.deviceData) throw new Error("no device data loaded");
    void this.channels.invokeMethod("forgetSensitiveData", Value.string(this.deviceData.uuid));
  }
}

// The dialog itself, handed in by the caller: the model knows no screens.
export type DeviceSettingsDialogBuilder = (close: () => void) => ReactNode;

// Loads the device's settings, then shows its dialog over the window; once
// it closes the device list is reloaded (its name or picture may have
// changed).
export async function showDeviceSettings(
  uuid: string,
  model: DeviceSettingsModel,
  dialogs: DialogStack,
  dialog: DeviceSettingsDialogBuilder,
  reloadDeviceList: () => void,
): Promise<void> {
  await model.initConfig(uuid);
  await dialogs.show<null>((close) => dialog(() => close(null)), {
    barrierDismissable: false,
    testKey: "deviceSettingsDialog",
  });
  reloadDeviceList();
}

// The same for the running connection of a session window.
export async function showCurrentSessionDeviceSettings(
  model: DeviceSettingsModel,
  dialogs: DialogStack,
  dialog: DeviceSettingsDialogBuilder,
): Promise<void> {
  await model.initConfig();
  await dialogs.show<null>((close) => dialog(() => close(null)), {
    barrierDismissable: false,
    testKey: "deviceSettingsDialog",
  });
}
