import { afterEach, describe, expect, it } from "vitest";
import { act } from "@testing-library/react";
import { Value } from "../../../engine/channel_value";
import { ConnectAppProviders } from "../../../connect_app_providers";
import { AppNavigationViewModel } from "../../../navigation/app_navigation_view_model";
import { settle, startMainWindow, stopMainWindows } from "../../../tests/main_window";
import { SERVER_UI } from "../../../test_driver/fake_server_bridge";
import { SettingsCategories } from "../../settings_categories";
import { PARAMS, bool, inboundArea } from "./inbound_area";

afterEach(stopMainWindows);

describe("the inbound settings area", () => {
  it("shows the server's categories as cards under its title", async () => {
    const { w } = await inboundArea();
    expect(w.key("settingsHeaderTitle")?.textContent).toBe("Inbound Connection Settings");
    for (const c of SettingsCategories.inboundCategories)
      expect(w.key(`settingsCard_${c}`), c).not.toBeNull();
  });

  it("starts from the device-off view, then the loading view, then the cards", async () => {
    const { w } = await inboundArea(PARAMS, false);
    expect(w.key("myDeviceOff")).not.toBeNull();
    expect(w.key("settingsCardsGrid")).toBeNull();
    await w.click("myDeviceOffButton");
    expect(w.key("myDeviceLoading")).not.toBeNull();
    await w.call(SERVER_UI, "started");
    expect(w.key("myDeviceLoading")).toBeNull();
    expect(w.key("settingsCardsGrid")).not.toBeNull();
  });

  it("a category page stays open while the server stops, until the settings are closed", async () => {
    const { w, open } = await inboundArea();
    await open("updates");
    await w.call(SERVER_UI, "stopped");
    expect(w.key("inboundCategory_updates")).not.toBeNull();
    await w.call(SERVER_UI, "settingsClosed");
    expect(w.key("settingsHeaderTitle")).not.toBeNull();
    expect(w.key("myDeviceOff")).not.toBeNull();
  });

  it.each([
    ["security", "authentication"],
    ["connections", "inProxy"],
    ["permissions", "usersAndPerms"],
    ["anything else", "inAdvanced"],
  ])('"configEventResolve" with %s opens %s', async (section, category) => {
    const { w, model } = await inboundArea();
    await act(async () => models(w).get(AppNavigationViewModel).setCurrentPage("home"));
    await w.call(SERVER_UI, "configEventResolve", Value.string(section));
    await settle();
    expect(models(w).get(AppNavigationViewModel).currentPage).toBe("inboundSettings");
    expect(model.currentCategory).toBe(category);
    expect(w.key(`inboundCategory_${category}`)).not.toBeNull();
  });
});

const models = (w: Awaited<ReturnType<typeof startMainWindow>>) =>
  ConnectAppProviders.ensureInitialized(w.started.engine).models;

describe("the server's pages", () => {
  it("security: the encryption choices of the server, written by value", async () => {
    const { w, open, writes } = await inboundArea();
    await open("security");
    expect(w.key("inboundEncryptionLabel")?.textContent).toBe("Encryption");
    expect(w.key("settingsDropDown_Encryption")?.textContent).toContain("Always maximum");
    await w.click("settingsDropDown_Encryption");
    const items = [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')];
    expect(items.map((i) => i.textContent)).toEqual(["Always maximum", "Always on"]);
    await w.tap(items[1]!);
    expect(writes).toEqual(["setParamValue Encryption=AlwaysOn"]);
  });

  it.each([
    ["0", true],
    ["1", false],
  ])("connectivity: QueryConnect %s disables the logged-on box: %s", async (query, disabled) => {
    const { open, checkbox, writes, w } = await inboundArea({
      ...PARAMS,
      QueryConnect: bool(query),
    });
    await open("connections");
    expect(checkbox("QueryOnlyIfLoggedOn")?.disabled).toBe(disabled);
    expect(checkbox("AllowCloudRfb")?.checked).toBe(true);
    await w.tap(checkbox("AllowCloudRfb")!);
    expect(writes).toEqual(["setParamValue AllowCloudRfb=0"]);
  });

  it.each([
    ["1", true],
    ["0", false],
  ])("printing: EnableRemotePrinting %s shows the global box: %s", async (enabled, shown) => {
    const { w, open, model, requests } = await inboundArea({
      ...PARAMS,
      EnableRemotePrinting: bool(enabled),
    });
    await open("inPrinting");
    expect(w.key("settingsCheckbox_AllowChangeDefaultPrinter")).not.toBeNull();
    expect(w.key("inboundPrintInfo")).not.toBeNull();
    expect(w.key("inboundPrintingIsGlobal") !== null).toBe(shown);
    if (!shown) return;
    await w.click("inboundUsersAndPermsLink");
    await settle();
    expect(model.currentCategory).toBe("usersAndPerms");
    expect(requests().filter((m) => m === "initConfig")).toHaveLength(2);
  });

  it("privacy: an undecided notification box clears to 0, then ticks to 4; idle to 3600", async () => {
    const { open, checkbox, writes, w } = await inboundArea();
    await open("inPrivacy");
    expect(checkbox("ConnNotifyTimeout")?.getAttribute("data-indeterminate")).toBe("true");
    await w.tap(checkbox("ConnNotifyTimeout")!);
    await settle();
    await w.tap(checkbox("ConnNotifyTimeout")!);
    await w.tap(checkbox("IdleTimeout")!);
    await settle();
    await w.tap(checkbox("IdleTimeout")!);
    expect(writes).toEqual([
      "setParamValue ConnNotifyTimeout=0",
      "setParamValue ConnNotifyTimeout=4",
      "setParamValue IdleTimeout=0",
      "setParamValue IdleTimeout=3600",
    ]);
    expect(w.key("inboundDisconnectAction")?.textContent).toContain("When last user disconnects");
  });

  it("privacy: a server without DisconnectAction shows no disconnect row", async () => {
    const { DisconnectAction: _, ...rest } = PARAMS;
    const { open, w } = await inboundArea(rest);
    await open("inPrivacy");
    expect(w.key("settingsCheckbox_IdleTimeout")).not.toBeNull();
    expect(w.key("inboundDisconnectAction")).toBeNull();
  });

  it("updates: the check box and clearing old notifications", async () => {
    const { open, checkbox, requests, w } = await inboundArea();
    await open("updates");
    expect(checkbox("EnableAutoUpdateChecks")?.checked).toBe(true);
    await w.click("inboundClearOldNotifications");
    expect(requests().at(-1)).toBe("clearUpdates");
  });

  it("a policy-locked parameter shows the banner at the bottom", async () => {
    const { open, w, bridge } = await inboundArea();
    await open("updates");
    expect(w.key("policyLockedBanner")).toBeNull();
    await act(async () => bridge.setLocked("EnableAutoUpdateChecks", true));
    await settle();
    expect(w.key("policyLockedBanner")).not.toBeNull();
  });
});
