import { afterEach, describe, expect, it } from "vitest";
import { SUPPORTED_LOCALES, lookupAppLocalizations } from "../../../l10n/app_localizations";
import { Value } from "../../../engine/channel_value";
import { OutboundSettingsChannels } from "../../../model/channel_helper";
import { ABOUT_DLG_CHANNEL } from "../../../model/about_dlg_model";
import { settle, signedIn, startMainWindow, stopMainWindows } from "../../../tests/main_window";
import { FakeSettingsBridge } from "../../../test_driver/fake_settings_bridge";
import { SettingsCategories } from "../../settings_categories";

afterEach(stopMainWindows);

// The main window on Settings, Outbound, as nobody signed in reaches it.
async function outboundArea() {
  const w = await startMainWindow({ prefs: { showOnboarding: false } });
  await w.click("sideBarSettingsButton");
  await w.click("sideBarOutboundSettingsButton");
  return w;
}

describe("the outbound settings area", () => {
  it("shows this application's categories as cards under a title like the inbound one", async () => {
    const w = await outboundArea();
    expect(w.key("outboundSettingsPage")).not.toBeNull();
    expect(w.key("settingsHeaderTitle")?.textContent).toBe("Outbound Connection Settings");
    const cards = [...document.querySelectorAll('[data-key^="settingsCard_"]')].map((e) =>
      e.getAttribute("data-key"),
    );
    expect(cards).toEqual(SettingsCategories.outboundCategories.map((c) => `settingsCard_${c}`));
    expect(w.page.queryByText("This page comes with a later version.")).toBeNull();
  });

  it("opens the advanced page over the bridge and goes back to the cards", async () => {
    const w = await outboundArea();
    new FakeSettingsBridge(w.native, OutboundSettingsChannels, {
      Log: { value: "*:stderr:30", type: "string", description: "What is logged" },
    });
    await w.click("settingsCard_outAdvanced");
    await settle();
    expect(w.key("outboundCategory_outAdvanced")).not.toBeNull();
    expect(w.key("settingAdvanced_Log")).not.toBeNull();
    expect(w.key("settingsBreadcrumbCategory")?.textContent).toBe("Advanced");
    await w.click("settingsBreadcrumbHome");
    expect(w.key("settingsCardsGrid")).not.toBeNull();
  });

  it("offers About to nobody signed in, with the native side's title and text", async () => {
    const w = await outboundArea();
    await w.call(ABOUT_DLG_CHANNEL, "setTitle", Value.string("About Tessaly Rezuroz 0.1.0"));
    await w.click("outboundAbout");
    expect(w.key("aboutDialog")).not.toBeNull();
    expect(w.key("aboutTitle")?.textContent).toBe("About Tessaly Rezuroz 0.1.0");
  });

  it("leaves About to the account page of a signed-in user", async () => {
    const w = await startMainWindow({ prefs: { showOnboarding: false }, before: [signedIn()] });
    await w.click("sideBarSettingsButton");
    await w.click("sideBarOutboundSettingsButton");
    expect(w.key("outboundSettingsPage")).not.toBeNull();
    expect(w.key("outboundAbout")).toBeNull();
  });

  it.each(SUPPORTED_LOCALES)("has a title of its own in %s", (locale) => {
    const l10n = lookupAppLocalizations(locale);
    expect(l10n.outbound_settings_title).not.toBe(l10n.inbound_settings_title);
    if (locale !== "en")
      expect(l10n.outbound_settings_title).not.toBe(
        lookupAppLocalizations("en").outbound_settings_title,
      );
  });
});
