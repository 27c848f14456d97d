// The main window on the viewer's own settings area, over a fake bridge
// that also answers the facts some pages show.
import { expect } from "vitest";
import { act } from "@testing-library/react";
import { ConnectAppProviders } from "../../../connect_app_providers";
import { NULL, Value, type ChannelValue } from "../../../engine/channel_value";
import { OutboundSettingsChannels } from "../../../model/channel_helper";
import { AppNavigationViewModel } from "../../../navigation/app_navigation_view_model";
import { encodeErrorReply } from "../../../engine/channel_codec";
import { ok } from "../../../tests/fake_native";
import { settle, startMainWindow } from "../../../tests/main_window";
import { FakeSettingsBridge, type FakeParam } from "../../../test_driver/fake_settings_bridge";
import { FILE_CHOOSER_CHANNEL } from "../../../utils/file_utils";
import { OutboundSettingsModel } from "../../outbound_settings_model";
import type { SettingsCategory } from "../../settings_categories";

const OUT = OutboundSettingsChannels.outgoing;
const IN = OutboundSettingsChannels.incoming;

export const bool = (value: string, locked = false): FakeParam => ({ value, type: "bool", locked });
export const PARAMS: Record<string, FakeParam> = {
  AudioVolume: { value: "100", type: "int" },
  ClientCutText: bool("1"),
  PasswordStoreOffer: bool("1"),
  HideScreenshots: bool("0"),
  Theme: { value: "System", type: "enum", allowed: ["System", "Light", "Dark"] },
  EnableRemotePrinting: bool("1"),
  ChangeServerDefaultPrinter: bool("0"),
  SessionRecordAllSessions: bool("0"),
  SessionRecordAllowUserControl: bool("1"),
  SessionRecordAllowDirOverride: bool("0"),
  SessionRecordNewFileOnIncrease: bool("0"),
  SessionRecordStorageFolder: { value: "", type: "string" },
  Log: { value: "*:stderr:30", type: "string", default: "*:stderr:30" },
  ProxyAutoConfig: { value: "", type: "string" },
  ProxyServer: { value: "<system>", type: "string", default: "<system>" },
  ProxyUserName: { value: "", type: "string" },
  ProxyPassword: { value: "", type: "binary", secret: true },
  PasswordStore: { value: "File", type: "enum", allowed: ["Keychain", "File"] },
  PasswordMasterTimeout: { value: "900", type: "int" },
};

// The address book's master password, as the fake answers it: the set one
// (null: none) and what it answered.
export interface FakeMaster {
  password: string | null;
  calls: string[];
}

export interface AreaOptions {
  params?: Record<string, FakeParam>;
  // What the folder chooser answers; null: cancelled.
  chosenFolder?: string | null;
  // The native side's refusal of a folder.
  refuseFolder?: (folder: string) => string | null;
  master?: string | null;
}

export async function outboundArea(options: AreaOptions = {}) {
  const w = await startMainWindow({ prefs: { showOnboarding: false } });
  const writes: string[] = [];
  const bridge = new FakeSettingsBridge(
    w.native,
    OutboundSettingsChannels,
    options.params ?? PARAMS,
    (l) => writes.push(l),
  );
  const toPage = (method: string, args: ChannelValue) =>
    setTimeout(() => void w.native.call(IN, method, args), 0);
  w.native.answer(OUT, "requestRecordingLocation", () => {
    const folder =
      bridge.params.get("SessionRecordStorageFolder")?.value || "/home/ann/Videos/Tessaly";
    toPage(
      "requestRecordingLocationResult",
      Value.list([Value.string(folder), Value.string(`${folder}/SERVER NAME_20260305_0709.webm`)]),
    );
    return ok();
  });
  w.native.answer(OUT, "requestPrintingInfo", () => {
    toPage(
      "printingInfoRes",
      Value.map([
        [Value.string("disabledText"), Value.string("Your printer will not be shared.")],
        [Value.string("infoText"), Value.string("Your default printer will be shared as 'Desk'.")],
      ]),
    );
    return ok();
  });
  w.native.answer(OUT, "requestLogLocation", () => {
    toPage("requestLogLocationResult", Value.string("/home/ann/.tolmar/logs/viewer.log"));
    return ok();
  });
  for (const m of ["forgetAllSensitiveData", "openRecordingLocation", "openLogLocation"])
    w.native.answer(OUT, m, () => ok());
  const master: FakeMaster = { password: options.master ?? null, calls: [] };
  const S = Value.string;
  const updateUi = () =>
    toPage(
      "updateUiResult",
      Value.map([
        [S("platformStoreSupported"), Value.bool(true)],
        [S("masterPasswordSet"), Value.bool(master.password !== null)],
        [S("localizedDelayString"), Value.null()],
      ]),
    );
  const answer = (success: boolean) =>
    ok(
      Value.map([
        [S("success"), Value.bool(success)],
        [S("error"), S(success ? "" : "Incorrect master password.")],
      ]),
    );
  const textOf = (v: ChannelValue | undefined) => (v?.kind === "string" ? v.value : "");
  w.native.answer(OUT, "requestUpdateUi", () => {
    updateUi();
    return ok();
  });
  w.native.answer(OUT, "changeMaster", (args) => {
    const get = (k: string) =>
      args.kind === "map" ? args.value.find(([key]) => textOf(key) === k)?.[1] : undefined;
    const flag = get("needsOld");
    const needsOld = flag?.kind === "bool" && flag.value;
    master.calls.push(
      `changeMaster ${needsOld} ${textOf(get("oldPass"))} ${textOf(get("newPass"))}`,
    );
    if (needsOld && textOf(get("oldPass")) !== master.password) return answer(false);
    master.password = textOf(get("newPass"));
    updateUi();
    return answer(true);
  });
  w.native.answer(OUT, "removeMaster", (args) => {
    master.calls.push(`removeMaster ${textOf(args)}`);
    if (textOf(args) !== master.password) return answer(false);
    master.password = null;
    updateUi();
    return answer(true);
  });
  w.native.answer(OUT, "forgetMaster", () => {
    master.calls.push("forgetMaster");
    master.password = null;
    updateUi();
    return ok(Value.bool(true));
  });
  if (options.refuseFolder) {
    const refuse = options.refuseFolder;
    const plain = bridge;
    w.native.answer(OUT, "setParamValue", (args) => {
      const list = args.kind === "list" ? args.value : [];
      const [name, value] = list.map((v) => (v.kind === "string" ? v.value : ""));
      const reason = name === "SessionRecordStorageFolder" ? refuse(value ?? "") : null;
      if (reason) return encodeErrorReply("plat::Exception", reason);
      const p = plain.params.get(name ?? "");
      if (p) p.value = value ?? "";
      writes.push(`setParamValue ${name}=${value}`);
      setTimeout(() => void w.native.call(IN, "configReady"), 0);
      return ok();
    });
  }
  w.native.answer(FILE_CHOOSER_CHANNEL, "getDirectoryPath", () => {
    const chosen = options.chosenFolder;
    return ok(chosen === undefined || chosen === null ? NULL : Value.string(chosen));
  });
  const models = ConnectAppProviders.ensureInitialized(w.started.engine).models;
  const model = models.get(OutboundSettingsModel);
  await act(async () => models.get(AppNavigationViewModel).setCurrentPage("outboundSettings"));
  await settle();
  const open = async (category: SettingsCategory) => {
    await w.click(`settingsCard_${category}`);
    await settle();
    expect(model.currentCategory).toBe(category);
  };
  const checkbox = (param: string) =>
    w.key(`settingsCheckbox_${param}Checkbox`) as HTMLInputElement | null;
  // The methods the page sent, in order.
  const requests = () => w.native.sentOn(OUT).map((c) => c.method);
  return { w, bridge, model, writes, open, checkbox, requests, master };
}
