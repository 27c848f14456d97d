import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent } from "@testing-library/react";
import { NULL, Value } from "../../engine/channel_value";
import { encodeSuccessReply } from "../../engine/channel_codec";
import { ConnectAppProviders } from "../../connect_app_providers";
import { ModelProviders, listening } from "../../model/model_providers";
import { AppNavigationViewModel } from "../../navigation/app_navigation_view_model";
import { OutboundSettingsModel } from "../../settings/outbound_settings_model";
import {
  FakeHostedAccount,
  popoverValue,
  type FakeAccountUser,
  type FakeIssue,
} from "../../test_driver/fake_hosted_account";
import { settle, startMainWindow, stopMainWindows } from "../../tests/main_window";
import { fakeNative, testEngine } from "../../tests/fake_native";
import { HIDE_DELAY_MS } from "../../widget/notifications";
import { renderThemed } from "../../widget/tests/render_with_theme";
import { CreateAccountHintText, SignedInIcon } from "../account_overlay";
import { IdentityCheck } from "../identity_check";
import { MANUAL_REAUTH_ACTION, PROXY_OPTIONS_ACTION, REAUTHENTICATE_ACTION } from "../issue_frame";
import { MyDeviceDetailsModel } from "../../this_device/my_device_details_model";
import { PORTAL_CHANNEL, PortalModel } from "../portal_model";
import { SIGN_IN_CB_CHANNEL, SIGN_IN_CHANNEL, SignInModel } from "../sign_in_model";

afterEach(() => {
  vi.useRealTimers();
  stopMainWindows();
  cleanup();
});

const ADA: FakeAccountUser = {
  email: "ada@example.com",
  password: "pa55-Zq7",
  firstName: "Ada",
  lastName: "Lovelace",
};

// The main window with an account signed in from the start, its hosted-account
// end attached for what follows.
async function signedInWindow(user: FakeAccountUser = ADA, issue: FakeIssue = {}) {
  const s = (t: string | null) => (t === null ? NULL : Value.string(t));
  const w = await startMainWindow({
    prefs: { showOnboarding: false, showAllTips: false },
    before: [
      [SIGN_IN_CHANNEL, "signInChanged", Value.int32(1)],
      [
        SIGN_IN_CHANNEL,
        "signInSignedIn",
        Value.list([s(user.email), s(user.firstName), s(user.lastName), s("Ada Lovelace")]),
      ],
      [SIGN_IN_CHANNEL, "updatePopover", popoverValue(issue)],
    ],
  });
  const peer = new FakeHostedAccount(w.native, [user]);
  const models = ConnectAppProviders.ensureInitialized(w.started.engine).models;
  const hover = async (el: Element, from: Element | null = null) =>
    act(async () => {
      // What the browser sends as the pointer crosses from one to the other.
      if (from) fireEvent.pointerOut(from, { relatedTarget: el });
      fireEvent.pointerOver(el, { relatedTarget: from });
    });
  const leave = async (el: Element) =>
    act(async () => {
      fireEvent.pointerOut(el, { relatedTarget: document.body });
    });
  const openCard = async () => {
    await hover(w.key("signedInIcon")!);
    expect(w.key("signInPopover")).not.toBeNull();
  };
  return {
    ...w,
    peer,
    signIn: models.get(SignInModel),
    nav: models.get(AppNavigationViewModel),
    outbound: models.get(OutboundSettingsModel),
    hover,
    leave,
    openCard,
    setIssue: async (next: FakeIssue) => {
      await act(() => peer.setIssue(next));
      await settle();
    },
  };
}

describe("the account control", () => {
  it("shows the initials in upper case, whole characters kept", async () => {
    const w = await signedInWindow({
      ...ADA,
      firstName: "e\u0301mile",
      lastName: "\u{1F1E9}\u{1F1EA}Zola",
    });
    expect(w.key("signInPopUpButton")).toBeNull();
    expect(w.key("signedInIcon")?.textContent).toBe("E\u0301\u{1F1E9}\u{1F1EA}");
  });

  it("shows an empty green square for a user without first and last name", () => {
    renderThemed(
      <SignedInIcon user={{ initials: "", name: "", email: "x@example.com" }} testKey="icon" />,
    );
    const icon = document.querySelector<HTMLElement>('[data-key="icon"]')!;
    expect(icon.textContent).toBe("");
    expect(icon.style.background).toBe("rgb(56, 199, 156)");
    expect(icon.querySelector('[role="progressbar"]')).toBeNull();
  });

  it("shows a progress circle until the account's details come", () => {
    renderThemed(<SignedInIcon user={null} testKey="icon" />);
    expect(document.querySelector('[data-key="icon"] [role="progressbar"]')).not.toBeNull();
  });

  it("badges the icon while the issue map says show", async () => {
    const w = await signedInWindow();
    expect(w.key("signedInWarningIcon")).toBeNull();
    await w.setIssue({ condition: "Subscription ended", show: true });
    expect(w.key("signedInWarningIcon")).not.toBeNull();
  });
});

describe("the account card", () => {
  it("stays open from icon to card and closes a moment after the pointer leaves it", async () => {
    const w = await signedInWindow();
    vi.useFakeTimers();
    const wait = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));
    expect(w.key("signInPopover")).toBeNull();
    await w.openCard();
    expect(w.key("signInPopoverName")?.textContent).toBe("Ada Lovelace");
    expect(w.key("signInPopoverEmail")?.textContent).toBe("ada@example.com");
    // Down from the icon onto the card, across the gap under the icon.
    await w.hover(w.key("accountOverlay")!, w.key("signedInIcon"));
    await w.hover(w.key("signInPopoverName")!, w.key("accountOverlay"));
    await wait(HIDE_DELAY_MS * 2);
    expect(w.key("signInPopover")).not.toBeNull();
    await w.leave(w.key("signInPopoverName")!);
    await wait(HIDE_DELAY_MS - 1);
    expect(w.key("signInPopover")).not.toBeNull();
    await wait(1);
    expect(w.key("signInPopover")).toBeNull();
    // Off the icon past the card's corner and onto the card in time: it stays.
    await w.openCard();
    await w.leave(w.key("signedInIcon")!);
    await wait(HIDE_DELAY_MS / 2);
    await w.hover(w.key("signInPopoverEmail")!);
    await wait(HIDE_DELAY_MS * 2);
    expect(w.key("signInPopover")).not.toBeNull();
  });

  it("Sign Out closes the card before the native side answers, then shows Sign in", async () => {
    const w = await signedInWindow();
    await act(() => w.peer.signInAs(ADA));
    await act(async () => w.nav.setCurrentPage("keepway"));
    // The reply is held back until the test lets it go.
    let answer!: () => void;
    w.native.answer(
      SIGN_IN_CB_CHANNEL,
      "signOut",
      () =>
        new Promise((resolve) => {
          answer = () => resolve(encodeSuccessReply(NULL));
        }),
    );
    await w.openCard();
    await act(async () => {
      fireEvent.click(w.key("signInPopoverSignOut")!);
    });
    expect(w.key("signInPopover")).toBeNull();
    expect(w.nav.currentPage).toBe("home");
    expect(w.signIn.isSignedIn).toBe(true);
    expect(w.sent(SIGN_IN_CB_CHANNEL)).toEqual(["signOut"]);
    answer();
    await act(() => w.peer.signOutNow());
    await settle();
    expect(w.key("signInPopUpButton")).not.toBeNull();
    expect(w.signIn.signInMode).toBe("emailPwd");
  });

  it("is closed by a sign-out from the native side, and stays closed for the next account", async () => {
    const w = await signedInWindow();
    await act(() => w.peer.signInAs(ADA));
    await w.openCard();
    await act(() => w.peer.signOutNow());
    await settle();
    expect(w.key("signInPopUpButton")).not.toBeNull();
    await act(() => w.peer.signInAs(ADA));
    await settle();
    expect(w.key("signedInIcon")).not.toBeNull();
    expect(w.key("signInPopover")).toBeNull();
  });

  it("opens the portal from Manage my account online", async () => {
    const w = await signedInWindow();
    await w.openCard();
    await w.click("signInPopoverManageAccount");
    expect(w.sent(PORTAL_CHANNEL)).toEqual(["openPortal"]);
    expect(w.peer.requests).toEqual(["openPortal"]);
  });
});

describe("the issue frame", () => {
  it("takes no space without a condition", async () => {
    const w = await signedInWindow(ADA, { solution: "Ignored", show: true });
    await w.openCard();
    expect(w.key("signInPopoverIssueFrame")).toBeNull();
    expect(w.key("signInPopoverSolutionText")).toBeNull();
  });

  it("shows a condition without actions and with no solution as texts alone", async () => {
    const w = await signedInWindow(ADA, { condition: "Subscription ended" });
    await w.openCard();
    expect(w.key("signInPopoverConditionText")?.textContent).toBe("Subscription ended");
    expect(w.key("signInPopoverSolutionText")?.textContent).toBe("");
    expect(document.querySelector('[data-key^="signInPopoverActions_"]')).toBeNull();
  });

  it("shows one link per action in order, skipping entries that are no [label, address]", async () => {
    const w = await signedInWindow();
    const s = Value.string;
    await w.call(
      SIGN_IN_CHANNEL,
      "updatePopover",
      Value.map([
        [s("condition"), s("Sign in again")],
        [s("solution"), s("Your session expired.")],
        [
          s("actions"),
          Value.list([
            Value.list([s("Sign in"), s(REAUTHENTICATE_ACTION)]),
            s("not an entry"),
            Value.list([s("Billing"), s("https://portal.example.com/billing")]),
          ]),
        ],
      ]),
    );
    await w.openCard();
    const links = [...document.querySelectorAll('[data-key^="signInPopoverActions_"]')];
    expect(links.map((l) => [l.getAttribute("data-key"), l.textContent])).toEqual([
      ["signInPopoverActions_0", "Sign in"],
      ["signInPopoverActions_2", "Billing"],
    ]);
    expect(w.key("signInPopoverSolutionText")?.textContent).toBe("Your session expired.");
  });

  it.each([
    ["reauthenticate", REAUTHENTICATE_ACTION],
    ["manualReauth", MANUAL_REAUTH_ACTION],
  ])("app://%s opens the sign-in form", async (_, address) => {
    const w = await signedInWindow(ADA, { condition: "Sign in again", actions: [["Go", address]] });
    await w.openCard();
    expect(w.signIn.signInMode).toBe("none");
    await w.click("signInPopoverActions_0");
    expect(w.signIn.signInMode).toBe("emailPwd");
    expect(w.key("signInDialog")).not.toBeNull();
    expect(w.sent(SIGN_IN_CB_CHANNEL)).toEqual([]);
  });

  it("app://proxyOptions shows the outbound settings at their proxy category", async () => {
    const w = await signedInWindow(ADA, {
      condition: "Cannot reach the cloud",
      actions: [["Proxy settings", PROXY_OPTIONS_ACTION]],
    });
    await w.openCard();
    await w.click("signInPopoverActions_0");
    expect(w.nav.currentPage).toBe("outboundSettings");
    expect(w.key("outboundSettingsPage")).not.toBeNull();
    expect(w.outbound.currentCategory).toBe("outProxy");
    expect(w.sent(SIGN_IN_CB_CHANNEL)).toEqual([]);
  });

  it("hands any other address to the native side", async () => {
    const w = await signedInWindow(ADA, {
      condition: "Payment failed",
      actions: [["Update card", "https://portal.example.com/billing"]],
    });
    await w.openCard();
    await w.click("signInPopoverActions_0");
    expect(w.sent(SIGN_IN_CB_CHANNEL)).toEqual([
      ["issueClicked", Value.string("https://portal.example.com/billing")],
    ]);
    expect(w.peer.requests).toEqual(["issueClicked https://portal.example.com/billing"]);
    expect(w.signIn.signInMode).toBe("none");
  });
});

describe("the create-account line", () => {
  it("opens the portal's sign-up page", async () => {
    const native = fakeNative();
    const portal = new PortalModel(testEngine(native));
    renderThemed(
      <ModelProviders models={[listening(PortalModel, portal)]}>
        <CreateAccountHintText />
      </ModelProviders>,
    );
    expect(document.querySelector('[data-key="createAccountHint"]')?.textContent).toBe(
      "Don't have an account yet? Create one",
    );
    await act(async () => {
      fireEvent.click(document.querySelector('[data-key="signInCreateAccountLink"]')!);
    });
    expect(native.sentOn(PORTAL_CHANNEL).map((c) => c.method)).toEqual(["signUp"]);
  });
});

const SERVER_UI = "com.tessaly.connect/serverUi";

describe("the identity check", () => {
  it("shows the catchphrase and signature to compare, with their copy buttons", async () => {
    const native = fakeNative();
    const details = new MyDeviceDetailsModel(testEngine(native));
    renderThemed(
      <ModelProviders models={[listening(MyDeviceDetailsModel, details)]}>
        <IdentityCheck />
      </ModelProviders>,
    );
    const key = (k: string) => document.querySelector<HTMLElement>(`[data-key="${k}"]`);
    expect(key("identityCheckCatchphrase")).toBeNull();
    await act(async () => {
      fireEvent.click(key("identityCheckHeader")!);
    });
    expect(key("identityCheckCatchphraseValue")?.textContent).toBe("");
    await act(async () => {
      await native.call(SERVER_UI, "updateCatchphrase", Value.string("Nepal Sonata quarter."));
      await native.call(SERVER_UI, "updateSignature", Value.string("7d-2c-91-e8"));
    });
    expect(key("identityCheckCatchphraseValue")?.textContent).toBe("Nepal Sonata quarter.");
    expect(key("identityCheckSignatureValue")?.textContent).toBe("7d-2c-91-e8");
    expect(key("identityCheckCatchphraseCopy")?.getAttribute("aria-label")).toBe(
      "Copy catchphrase",
    );
    expect(key("identityCheckSignatureCopy")?.getAttribute("aria-label")).toBe("Copy signature");
    expect(key("identityCheckSignature")?.getAttribute("dir")).toBe("ltr");
  });
});
