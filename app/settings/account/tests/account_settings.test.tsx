import { afterEach, describe, expect, it } from "vitest";
import { act, fireEvent } from "@testing-library/react";
import { ConnectAppProviders } from "../../../connect_app_providers";
import { PORTAL_CHANNEL } from "../../../account/portal_model";
import { SIGN_IN_CB_CHANNEL } from "../../../account/sign_in_model";
import { lookupAppLocalizations } from "../../../l10n/app_localizations";
import { AppNavigationViewModel } from "../../../navigation/app_navigation_view_model";
import { settle, signedIn, startMainWindow, stopMainWindows } from "../../../tests/main_window";

afterEach(stopMainWindows);

// The main window of a signed-in user on the account page, reached from the
// side bar's settings button; the native side never answers the sign-out.
async function accountPage() {
  const w = await startMainWindow({ prefs: { showOnboarding: false }, before: [signedIn()] });
  w.native.answer(SIGN_IN_CB_CHANNEL, "signOut", () => new Promise(() => {}));
  await w.click("sideBarSettingsButton");
  const nav = ConnectAppProviders.ensureInitialized(w.started.engine).models.get(
    AppNavigationViewModel,
  );
  return { w, nav };
}

describe("the account page", () => {
  it("shows the signed-in user under its title", async () => {
    const { w, nav } = await accountPage();
    expect(nav.currentPage).toBe("accountSettings");
    expect(w.key("settingsHeaderTitle")?.textContent).toBe("Account Settings");
    expect(w.key("accountUserName")?.textContent).toBe("Ada Lovelace");
    expect(w.key("accountUserEmail")?.textContent).toBe("ada@example.com");
  });

  it("Sign Out shows the home page at once, while the sign-out is still under way", async () => {
    const { w, nav } = await accountPage();
    await w.click("accountSignOut");
    expect(w.native.sentOn(SIGN_IN_CB_CHANNEL).map((c) => c.method)).toContain("signOut");
    expect(nav.currentPage).toBe("home");
    expect(w.key("accountSettingsPage")).toBeNull();
  });

  it.each([
    ["accountManageProfile", "openProfile"],
    ["accountServiceStatus", "openStatus"],
    ["accountTechSupport", "openTechSupport"],
    ["accountHelpConnecting", "openHelpConnecting"],
  ])("%s opens the portal with %s", async (card, method) => {
    const { w } = await accountPage();
    await w.click(card);
    expect(w.sent(PORTAL_CHANNEL)).toEqual([method]);
  });

  it("About opens the dialog over the window, and a click beside it closes it", async () => {
    const { w } = await accountPage();
    await w.click("accountAbout");
    expect(w.key("aboutDialog")).not.toBeNull();
    const backdrop = document.querySelector(".MuiBackdrop-root")!;
    await act(async () => {
      fireEvent.click(backdrop);
    });
    await settle();
    expect(w.key("aboutDialog")).toBeNull();
    expect(w.key("accountSettingsPage")).not.toBeNull();
  });

  it.each(["de", "es", "fr", "pt"])("has its own words in %s", (locale) => {
    const en = lookupAppLocalizations("en");
    const l = lookupAppLocalizations(locale);
    for (const k of ["account_settings_title", "account_settings_manage_profile"] as const)
      expect(l[k], k).not.toBe(en[k]);
  });
});
