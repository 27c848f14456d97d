import type { AppEngine } from "../app_engine";
import {
  NULL,
  Value,
  asBool,
  asList,
  asMap,
  asText,
  mapGet,
  type ChannelValue,
} from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { OutboundSettingsChannels } from "../model/channel_helper";
import { pickDirectory } from "../utils/file_utils";
import { CategorisedSettingsModel } from "./categorised_settings_model";

// What a master-password operation answered: success, or the native side's
// reason, which the dialogs show as text.
export interface MasterPasswordResult {
  success: boolean;
  error: string;
}

function textIn(map: ChannelValue, key: string): string {
  const v = mapGet(map, Value.string(key));
  if (v === undefined) throw new Error(`no ${key}`);
  return asText(v);
}

function boolIn(map: ChannelValue, key: string): boolean {
  const v = mapGet(map, Value.string(key));
  if (v === undefined) throw new Error(`no ${key}`);
  return asBool(v);
}

function masterResult(reply: ChannelValue): MasterPasswordResult {
  asMap(reply);
  const error = mapGet(reply, Value.string("error"));
  return {
    success: boolIn(reply, "success"),
    error: error === undefined || error.kind === "null" ? "" : asText(error),
  };
}

// This application's own settings, by category, over the outboundSettings
// pair, with the facts some pages show beside the parameters: where
// recordings go, what printing will do, the master password's state.
export class OutboundSettingsModel extends CategorisedSettingsModel {
  private folder: string | null = null;
  private example: string | null = null;
  private platformStore = false;
  private masterSet = false;
  private delayText: string | null = null;
  private printingDisabled: string | undefined;
  private printingInfo: string | undefined;

  private readonly messenger: Messenger;

  constructor(engine: AppEngine) {
    super(engine, OutboundSettingsChannels);
    this.messenger = engine.messenger;
    // A result of the wrong shape throws before anything is stored.
    this.channels.setMethodHandler("requestRecordingLocationResult", (args) => {
      const list = asList(args);
      if (list.length !== 2)
        throw new Error("requestRecordingLocationResult: a folder and an example file");
      const [folder, example] = list.map(asText) as [string, string];
      this.folder = folder;
      this.example = example;
      this.notify();
    });
    this.channels.setMethodHandler("updateUiResult", (args) => {
      const platform = boolIn(args, "platformStoreSupported");
      const set = boolIn(args, "masterPasswordSet");
      const delay = mapGet(args, Value.string("localizedDelayString"));
      const text = delay === undefined || delay.kind === "null" ? null : asText(delay);
      this.platformStore = platform;
      this.masterSet = set;
      this.delayText = text;
      this.notify();
    });
    this.channels.setMethodHandler("printingInfoRes", (args) => {
      const disabled = textIn(args, "disabledText");
      const info = textIn(args, "infoText");
      this.printingDisabled = disabled;
      this.printingInfo = info;
      this.notify();
    });
  }

  get recordingFolder(): string | null {
    return this.folder;
  }

  // The full path of a recording made now.
  get exampleRecordingFile(): string | null {
    return this.example;
  }

  get platformStoreSupported(): boolean {
    return this.platformStore;
  }

  get masterPasswordSet(): boolean {
    return this.masterSet;
  }

  // How long the master password is remembered, in the user's words.
  get localizedDelayString(): string | null {
    return this.delayText;
  }

  // Unset until the printing category has loaded once.
  get printingDisabledText(): string | undefined {
    return this.printingDisabled;
  }

  get printingInfoText(): string | undefined {
    return this.printingInfo;
  }

  async changePass(
    needsOld: boolean,
    oldPass: string,
    newPass: string,
  ): Promise<MasterPasswordResult> {
    const reply = await this.channels.invokeMethod(
      "changeMaster",
      Value.map([
        [Value.string("needsOld"), Value.bool(needsOld)],
        [Value.string("oldPass"), Value.string(oldPass)],
        [Value.string("newPass"), Value.string(newPass)],
      ]),
    );
    return masterResult(reply);
  }

  async removeMaster(currentPass: string): Promise<MasterPasswordResult> {
    return masterResult(
      await this.channels.invokeMethod("removeMaster", Value.string(currentPass)),
    );
  }

  forgetMaster(): Promise<ChannelValue> {
    return this.channels.invokeMethod("forgetMaster", NULL);
  }

  forgetAllSensitiveData(): Promise<ChannelValue> {
    return this.channels.invokeMethod("forgetAllSensitiveData", NULL);
  }

  openRecordingLocation(): Promise<ChannelValue> {
    return this.channels.invokeMethod("openRecordingLocation", NULL);
  }

  // The folder chooser at the current recording folder; a chosen folder
  // becomes SessionRecordStorageFolder unless the native side refuses it.
  // Resolves with the refusal's text, or null (chosen and taken, or
  // cancelled).
  async chooseRecordingFolder(title: string): Promise<string | null> {
    const folder = await pickDirectory(this.messenger, title, this.folder);
    if (folder === null) return null;
    return this.trySetParamValue("SessionRecordStorageFolder", folder);
  }

  protected override async requestExtraData(): Promise<void> {
    const method = EXTRA_DATA[this.pendingCategory ?? ""];
    if (method) await this.channels.invokeMethod(method);
  }
}

// The call that brings a category's facts before its parameters are read.
const EXTRA_DATA: Record<string, string | undefined> = {
  outTroubleshooting: "requestLogLocation",
  recording: "requestRecordingLocation",
  outPrivacy: "requestUpdateUi",
  outPrinting: "requestPrintingInfo",
};
