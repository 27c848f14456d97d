import type { AppEngine } from "../app_engine";
import {
  Value,
  asBool,
  asBytes,
  asInt32,
  asMap,
  asText,
  type ChannelValue,
} from "../engine/channel_value";
import { ConnSettingsChannels } from "../model/channel_helper";
import { SettingsModel } from "./settings_model";

// What a device shows as its picture in the device list.
export enum DeviceScreenPreview {
  thumbnail = 0,
  desktop = 1,
  phone = 2,
  laptop = 3,
}

export interface DeviceThumbnail {
  width: number;
  height: number;
  // width x height pixels, 4 bytes each: blue, green, red, alpha.
  bgra: Uint8Array;
}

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
    const entries = new Map<string, ChannelValue>();
    for (const [k, v] of asMap(map)) entries.set(asText(k), v);
    const required = (key: string): ChannelValue => {
      const v = entries.get(key);
      if (v === undefined) throw new Error(`device data without ${key}`);
      return v;
    };
    const text = (key: string): string | null => {
      const v = entries.get(key);
      return v === undefined || v.kind === "null" ? null : asText(v);
    };
    const previewText = text("selectedPreview");
    const index = previewText !== null && /^[0-9]+$/.test(previewText) ? Number(previewText) : 0;
    const preview = index in DeviceScreenPreview ? (index as DeviceScreenPreview) : 0;
    let thumbnail: DeviceThumbnail | null = null;
    const bytes = entries.get("thumbnail");
    const width = entries.get("width");
    const height = entries.get("height");
    if (bytes && width && height) {
      const t = { width: asInt32(width), height: asInt32(height), bgra: asBytes(bytes) };
      if (t.width > 0 && t.height > 0 && t.bgra.length === t.width * t.height * 4) thumbnail = t;
    }
    return new DeviceData(
      asText(required("uuid")),
      asText(required("host")),
      asBool(required("editableHost")),
      asBool(required("isCurrentSession")),
      text("nameInTeam"),
      text("friendlyName"),
      text("catchphrase"),
      text("signature"),
      text("username"),
      preview,
      thumbnail,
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

// The connection settings and own fields of one device: in a session
// window those of the running connection. The device settings dialog that
// shows them comes later; the model already loads and edits them.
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
    const done = new Promise<void>((resolve) => {
      this.completer = { resolve, done: false };
    });
    void this.channels.invokeMethod(
      "initConfig",
      uuid === undefined ? Value.null() : Value.string(uuid),
    );
    return done;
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
