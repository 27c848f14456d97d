// The main window on the local server's settings area, over a fake server bridge.
import { expect } from "vitest";
import { act } from "@testing-library/react";
import { ConnectAppProviders } from "../../../connect_app_providers";
import { MyDeviceBridgeChannels } from "../../../model/channel_helper";
import { AppNavigationViewModel } from "../../../navigation/app_navigation_view_model";
import { ok } from "../../../tests/fake_native";
import { settle, signedIn, startMainWindow } from "../../../tests/main_window";
import { FakeSettingsBridge, type FakeParam } from "../../../test_driver/fake_settings_bridge";
import { SERVER_UI, SERVER_UI_CB } from "../../../test_driver/fake_server_bridge";
import { InboundSettingsModel } from "../../inbound_settings_model";
import type { SettingsCategory } from "../../settings_categories";

export const bool = (value: string, locked = false): FakeParam => ({ value, type: "bool", locked });
export const PARAMS: Record<string, FakeParam> = {
  Encryption: { value: "AlwaysMaximum", type: "enum", allowed: ["AlwaysMaximum", "AlwaysOn"] },
  AllowCloudRfb: bool("1"),
  QueryConnect: bool("0"),
  QueryOnlyIfLoggedOn: bool("1"),
  AllowChangeDefaultPrinter: bool("1"),
  EnableRemotePrinting: bool("1"),
  ConnNotifyTimeout: { value: "10", type: "int" },
  IdleTimeout: { value: "3600", type: "int" },
  DisconnectAction: { value: "Lock", type: "enum", allowed: ["Nothing", "Lock", "Logoff"] },
  EnableAnalytics: bool("0"),
  EnableAutoUpdateChecks: bool("1"),
};

// The main window on the inbound area, the server's bridge holding `params`.
export async function inboundArea(params: Record<string, FakeParam> = PARAMS, running = true) {
  const w = await startMainWindow({ prefs: { showOnboarding: false }, before: [signedIn()] });
  const writes: string[] = [];
  const bridge = new FakeSettingsBridge(w.native, MyDeviceBridgeChannels, params, (l) =>
    writes.push(l),
  );
  w.native.answerAny(SERVER_UI_CB, () => ok());
  const models = ConnectAppProviders.ensureInitialized(w.started.engine).models;
  const model = models.get(InboundSettingsModel);
  await act(async () => models.get(AppNavigationViewModel).setCurrentPage("inboundSettings"));
  if (running) await w.call(SERVER_UI, "started");
  await settle();
  const open = async (category: SettingsCategory) => {
    await w.click(`settingsCard_${category}`);
    await settle();
    expect(model.currentCategory).toBe(category);
  };
  const checkbox = (param: string) =>
    w.key(`settingsCheckbox_${param}Checkbox`) as HTMLInputElement | null;
  const requests = () => w.native.sentOn(SERVER_UI_CB).map((c) => c.method);
  return { w, bridge, model, writes, open, checkbox, requests };
}
