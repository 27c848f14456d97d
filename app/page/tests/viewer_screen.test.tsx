import { afterEach, describe, expect, it } from "vitest";
import { act, fireEvent, waitFor } from "@testing-library/react";
import { NULL, Value } from "../../engine/channel_value";
import { ConnectAppProviders } from "../../connect_app_providers";
import { AppNavigationViewModel } from "../../navigation/app_navigation_view_model";
import { AB_MODULE_CHANNEL } from "../../model/ab_module_model";
import { FirstRunTipsController } from "../../model/first_run_tips_controller";
import { FakeAddressBook, abUuid, ok } from "../../tests/fake_native";
import { settle, signedIn, startMainWindow, stopMainWindows } from "../../tests/main_window";
import { passjoinBannerKey } from "../viewer_screen";
import { KEEPWAY_FROM_NATIVE_CHANNEL } from "../../device_list/keepway_model";

afterEach(stopMainWindows);

const SIGN_IN = "com.tessaly.connect/signInChannel";
const APP_CB = "com.tessaly.connect/abAppChCb";
const APP_CH = "com.tessaly.connect/abAppCh";

describe("the main window's start-up dialogue", () => {
  it("welcomes a new user without asking to sign in, then shows the home tip", async () => {
    const w = await startMainWindow();
    expect(w.key("viewerScreen")).not.toBeNull();
    expect(w.key("signInDialog")).toBeNull();
    expect(w.key("onboardingDialog")).not.toBeNull();
    expect(w.page.getByText("Welcome to Tessaly Rezuroz!")).toBeTruthy();
    // The app bar still offers the sign-in.
    expect(w.key("signInPopUpButton")).not.toBeNull();

    await w.click("onboardingCloseButton");
    expect(w.prefs["showOnboarding"]).toBe(false);
    expect(w.key("homeTipsOverlay")).not.toBeNull();
    expect(w.page.getByText("Three easy ways to Start")).toBeTruthy();
    expect(w.page.getByText("Finish")).toBeTruthy();

    await w.click("homeTip1Next");
    expect(w.key("homeTipsOverlay")).toBeNull();
    expect(w.prefs["showhomeTips"]).toBe(false);
  });

  it("ends the home tip for good with Escape or a click beside its bubble", async () => {
    for (const way of ["Escape", "click"]) {
      const w = await startMainWindow({ prefs: { showOnboarding: false } });
      expect(w.key("homeTipsOverlay")).not.toBeNull();
      await act(async () => {
        if (way === "Escape") fireEvent.keyDown(document.body, { key: "Escape" });
        else fireEvent.click(w.key("homeTipsOverlay")!);
      });
      expect(w.key("homeTipsOverlay")).toBeNull();
      await waitFor(() => expect(w.prefs["showhomeTips"]).toBe(false));
      await stopMainWindows();
    }
  });

  it("opens the sign-in dialog from the app bar's Sign in, once, and Escape closes it", async () => {
    const w = await startMainWindow({ prefs: { showOnboarding: false } });
    expect(w.key("signInDialog")).toBeNull();
    await w.click("signInPopUpButton");
    await w.click("signInPopUpButton");
    expect(document.querySelectorAll('[data-key="signInDialog"]')).toHaveLength(1);
    await w.leaveSignIn();
    await waitFor(() => expect(w.key("signInDialog")).toBeNull());
    expect(w.key("onboardingDialog")).toBeNull();
    // Left, not hidden: the next change of the account opens nothing.
    await w.call(SIGN_IN, "updatePopover", Value.map([]));
    expect(w.key("signInDialog")).toBeNull();
    expect(w.sent("com.tessaly.connect/signInCbChannel")).toEqual(["cancelSignIn"]);
  });

  it("shows a signed-in user who has seen the onboarding neither dialog", async () => {
    const w = await startMainWindow({ prefs: { showOnboarding: false }, before: [signedIn()] });
    expect(w.key("signInDialog")).toBeNull();
    expect(w.key("onboardingDialog")).toBeNull();
    // The tips controller started at once: the home tips are due.
    const tips = ConnectAppProviders.ensureInitialized(w.started.engine).models.get(
      FirstRunTipsController,
    );
    expect(tips.showHomeTips).toBe(true);
    expect(w.page.getByText("Welcome Ada Lovelace")).toBeTruthy();
  });

  it("opens the sign-in dialog again on sign-out, but never twice", async () => {
    const w = await startMainWindow({ prefs: { showOnboarding: false }, before: [signedIn()] });
    await w.call(SIGN_IN, "signInSignedOut");
    expect(document.querySelectorAll('[data-key="signInDialog"]')).toHaveLength(1);
    await w.call(SIGN_IN, "updatePopover", Value.map([]));
    await w.call(SIGN_IN, "signInSignedOut");
    expect(document.querySelectorAll('[data-key="signInDialog"]')).toHaveLength(1);
    expect(w.page.getByText("Welcome")).toBeTruthy();
  });

  it("tells the address book of focus, blur and close", async () => {
    const w = await startMainWindow({ prefs: { showOnboarding: false }, before: [signedIn()] });
    await w.windowEvent("blur");
    await w.windowEvent("focus");
    await w.windowEvent("close");
    const focus = (on: boolean) => ["focusChanged", Value.bool(on)];
    const sent = w.sent(AB_MODULE_CHANNEL);
    expect(sent[0]).toEqual(focus(true));
    expect(sent.slice(-3)).toEqual([focus(false), focus(true), "windowClosed"]);
  });
});

describe("the device list's page", () => {
  async function devicesPage(prefs: Record<string, unknown>) {
    const w = await startMainWindow({
      prefs: { showOnboarding: false, ...prefs },
      before: [signedIn()],
    });
    const ab = new FakeAddressBook(w.native, [
      { uuid: abUuid(1), name: "host10", osName: "macOS" },
      { uuid: abUuid(2), name: "alpha", osName: "Windows" },
      { uuid: abUuid(3), name: "host2", osName: "macOS" },
    ]);
    const nav = ConnectAppProviders.ensureInitialized(w.started.engine).models.get(
      AppNavigationViewModel,
    );
    await act(async () => nav.setCurrentPage("keepway"));
    await settle();
    return { w, ab, devices: () => w.probe("keepwayDevices") };
  }

  it("lists the devices when it opens, in the address book's order", async () => {
    const { w, devices } = await devicesPage({});
    expect(devices()).toBe("alpha | host2 | host10");
    expect(w.sent("com.tessaly.viewer/keepwayChannel")).toContain("listServers");
  });

  it("shows what stored filters leave once the address book pushes it", async () => {
    const { w, devices } = await devicesPage({
      serverUiFilterOptions: ["os"],
      serverUiFilterByosInput: ["macOS"],
    });
    expect(devices()).toBe("host2 | host10");
    expect(w.sent("com.tessaly.viewer/keepwayChannel")).not.toContain("listServers");
  });

  it("shows the address book's changed records when it asks for a reload", async () => {
    const { w, ab, devices } = await devicesPage({});
    expect(devices()).toBe("alpha | host2 | host10");
    ab.records = [...ab.records, { uuid: abUuid(4), name: "beta", osName: "macOS" }];
    ab.records[0]!.name = "host1";
    await w.call(APP_CH, "reloadDeviceList");
    await settle();
    expect(devices()).toBe("alpha | beta | host1 | host2");
    expect(w.probe("keepwayReloads")).toBe("1");
  });
});

describe("search to connect", () => {
  async function search(text: string) {
    const w = await startMainWindow({ prefs: { showOnboarding: false }, before: [signedIn()] });
    w.native.answerAny(APP_CB, () => ok());
    const field = w.key("appBarDeviceSearchBarTOLMARTextFieldTextField") as HTMLInputElement;
    await act(async () => {
      fireEvent.change(field, { target: { value: text } });
    });
    await act(async () => {
      fireEvent.keyDown(field, { key: "Enter" });
    });
    await settle();
    const nav = ConnectAppProviders.ensureInitialized(w.started.engine).models.get(
      AppNavigationViewModel,
    );
    return { w, page: nav.currentPage, sent: w.sent(APP_CB) };
  }

  it("connects to the typed address without the blanks around it", async () => {
    const { page, sent } = await search("  server.example::5901 ");
    expect(page).toBe("keepway");
    expect(sent).toEqual([["hostStringConnect", Value.string("server.example::5901")]]);
  });

  it.each([[""], ["   "]])("asks for no connection when the search is %j", async (text) => {
    const { page, sent } = await search(text);
    expect(page).toBe("keepway");
    expect(sent).toEqual([]);
  });

  it("lists the devices again each time the address book asks", async () => {
    const { w } = await search("server.example");
    expect(w.key("keepwayPage")).not.toBeNull();
    expect(w.probe("keepwayReloads")).toBe("0");
    await w.call(APP_CH, "reloadDeviceList");
    await w.call(APP_CH, "reloadDeviceList");
    await settle();
    expect(w.probe("keepwayReloads")).toBe("2");
  });

  it("has no search bar while outbound connections are not allowed", async () => {
    const w = await startMainWindow({
      outboundAllowed: false,
      prefs: { showOnboarding: false },
      before: [signedIn()],
    });
    expect(w.key("appBarDeviceSearchBar")).toBeNull();
    expect(w.key("notificationBell")).not.toBeNull();
    expect(w.key("signedInIcon")).not.toBeNull();
  });
});

describe("sign-in status", () => {
  it("shows the warning badge from the popover data and the button after sign-out", async () => {
    const w = await startMainWindow({ prefs: { showOnboarding: false }, before: [signedIn()] });
    expect(w.key("signedInWarningIcon")).toBeNull();
    await w.call(SIGN_IN, "updatePopover", Value.map([[Value.string("show"), Value.bool(true)]]));
    expect(w.key("signedInWarningIcon")).not.toBeNull();
    await w.call(SIGN_IN, "signInSignedOut");
    expect(w.key("signedInIcon")).toBeNull();
    expect(w.key("signedInWarningIcon")).toBeNull();
    expect(w.key("signInPopUpButton")).not.toBeNull();
  });
});

describe("side bar", () => {
  const shown = (_: unknown) =>
    [...document.querySelectorAll('[data-key^="sideBar"][role="button"]')].map((e) =>
      e.getAttribute("data-key"),
    );

  it("hides Devices and Helpdesk while outbound connections are not allowed", async () => {
    const w = await startMainWindow({ outboundAllowed: false, prefs: { showOnboarding: false } });
    expect(shown(w)).toEqual([
      "sideBarHomeButton",
      "sideBarPassjoinButton",
      "sideBarSettingsButton",
    ]);
  });

  it("opens the outbound settings when nobody is signed in, without the Account entry", async () => {
    const w = await startMainWindow({ prefs: { showOnboarding: false } });
    await w.click("sideBarSettingsButton");
    expect(w.key("outboundSettingsPage")).not.toBeNull();
    expect(shown(w)).toContain("sideBarOutboundSettingsButton");
    expect(shown(w)).not.toContain("sideBarAccountSettingsButton");
  });

  it("locks Passjoin and shows the banner when a direction is disabled", async () => {
    const w = await startMainWindow({
      prefs: { showOnboarding: false },
      before: [
        signedIn(),
        [
          "com.tessaly.viewer/passjoin",
          "outboundEnableChanged",
          Value.list([Value.bool(false), Value.bool(true)]),
        ],
      ],
    });
    expect(w.key("sideBarPassjoinButtonLock")).not.toBeNull();
    expect(w.key("featureDisabledBanner")).toBeNull();
    await w.click("sideBarPassjoinButton");
    expect(w.key("featureDisabledBanner")?.textContent).toBe(
      "This feature has been restricted via Settings.",
    );
  });

  it("collapses to icons and expands again from the app bar", async () => {
    const w = await startMainWindow({ prefs: { showOnboarding: false }, before: [signedIn()] });
    expect(w.key("appBarExpandButton")).toBeNull();
    await w.click("sideBarCollapseButton");
    expect(w.key("sideBarCollapseButton")).toBeNull();
    expect(w.page.queryByText("Home")).toBeNull();
    await w.click("appBarExpandButton");
    expect(w.page.getByText("Home")).toBeTruthy();
  });
});

describe("feature-disabled banner", () => {
  it.each([
    [true, false, true, false, null],
    [true, false, false, true, "passjoin_restricted_settings"],
    [false, true, true, false, "passjoin_restricted_policy"],
    // With one direction off, the inbound policy flag picks the wording.
    [true, true, false, false, "passjoin_restricted_policy"],
    [false, false, true, true, "passjoin_restricted_settings"],
    [false, true, false, true, "passjoin_disabled_policy"],
    [false, true, false, false, "passjoin_disabled_both"],
    [false, false, false, true, "passjoin_disabled_both"],
    [false, false, false, false, "passjoin_disabled_settings"],
  ])(
    "inbound %s (policy %s), outbound %s (policy %s): %s",
    (inboundEnabled, inboundByPolicy, outboundEnabled, outboundByPolicy, key) => {
      const state = { inboundEnabled, inboundByPolicy, outboundEnabled, outboundByPolicy };
      expect(passjoinBannerKey(state)).toBe(key);
    },
  );
});

describe("a change the address book could not save", () => {
  it.each([
    ["noSpace", "Your changes could not be saved: the disk is full"],
    [
      "notWritable",
      "Your changes could not be saved: the folder they are kept in cannot be written to",
    ],
    ["other", "Your changes could not be saved"],
    [null, "Your changes could not be saved"],
  ])("%s is told in its words over the page until the user closes it", async (kind, text) => {
    const w = await startMainWindow({ prefs: { showOnboarding: false }, before: [signedIn()] });
    expect(w.key("saveFailureBanner")).toBeNull();
    await w.call(
      KEEPWAY_FROM_NATIVE_CHANNEL,
      "saveFailed",
      kind === null ? NULL : Value.string(kind),
    );
    expect(w.key("saveFailureBanner")?.textContent).toBe(text + "Close");
    await w.click("saveFailureClose");
    expect(w.key("saveFailureBanner")).toBeNull();
  });
});
