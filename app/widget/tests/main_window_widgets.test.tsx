import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, waitFor } from "@testing-library/react";
import { Value, type ChannelValue } from "../../engine/channel_value";
import { AboutDlgModel } from "../../model/about_dlg_model";
import { FakeMessenger } from "../../engine/fake_messenger";
import { ModelProviders, listening } from "../../model/model_providers";
import { AboutDialogWidget, sanitizeAboutHtml } from "../../popup/about_dialog";
import { firstName } from "../../popup/onboarding_dialog";
import { settle, startMainWindow, stopMainWindows } from "../../tests/main_window";
import { ok } from "../../tests/fake_native";
import { HIDE_DELAY_MS } from "../notifications";
import {
  clampKwExtraWidth,
  isValidFolderName,
  ExtraSideItemTextField,
} from "../kw_extra_side_layout";
import { homeTipCutouts } from "../first_run_tips";
import { renderThemed } from "./render_with_theme";

afterEach(() => {
  vi.useRealTimers();
  stopMainWindows();
});

const S = Value.string;
const SERVER_UI = "com.tessaly.connect/serverUi";
const PORTAL = "com.tessaly.viewer/portalUri";

function event(id: string, severity: number, recovery: number, solution: ChannelValue) {
  return [
    S(id),
    Value.map([
      [S("id"), S(id)],
      [S("title"), S(`Title ${id}`)],
      [S("desc"), S(`Description ${id}`)],
      [S("solution"), solution],
      [S("severity"), Value.int32(severity)],
      [S("recovery"), Value.int32(recovery)],
    ]),
  ] as const;
}

const quiet = { prefs: { showOnboarding: false, showAllTips: false } };

describe("notification bell", () => {
  it("colours its badge by the worst event and drops it with the last", async () => {
    const w = await startMainWindow(quiet);
    expect(w.key("notificationBadge")).toBeNull();
    await w.call(
      SERVER_UI,
      "updateEvents",
      Value.map([event("a", 1, 0, Value.string("")), event("b", 2, 2, S("Free some space"))]),
    );
    expect(w.key("notificationBadge")?.dataset["severity"]).toBe("error");
    expect(w.key("notificationBadge")?.style.background).toBe("rgb(205, 33, 43)");
    await w.call(SERVER_UI, "updateEvents", Value.map([]));
    expect(w.key("notificationBadge")).toBeNull();
  });

  it("opens its panel on hover and closes it after leaving bell and panel", async () => {
    const w = await startMainWindow(quiet);
    vi.useFakeTimers();
    await act(async () => {
      fireEvent.pointerEnter(w.key("notificationBell")!);
    });
    expect(w.page.getByText("No notifications yet...")).toBeTruthy();
    await act(async () => {
      fireEvent.pointerLeave(w.key("notificationBell")!);
      fireEvent.pointerEnter(w.key("notificationPanel")!.parentElement!);
      vi.advanceTimersByTime(HIDE_DELAY_MS * 2);
    });
    expect(w.key("notificationPanel")).not.toBeNull();
    await act(async () => {
      fireEvent.pointerLeave(w.key("notificationPanel")!.parentElement!);
      vi.advanceTimersByTime(HIDE_DELAY_MS - 1);
    });
    expect(w.key("notificationPanel")).not.toBeNull();
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    // The menu's closing transition.
    await act(async () => {
      vi.advanceTimersByTime(1000);
    });
    expect(w.page.queryByText("No notifications yet...")).toBeNull();
  });

  it("expands an event to its text, solution and resolve button", async () => {
    const w = await startMainWindow(quiet);
    await w.call(
      SERVER_UI,
      "updateEvents",
      Value.map([event("a", 0, 0, S("")), event("b", 2, 2, S("Free some space"))]),
    );
    await act(async () => {
      fireEvent.pointerEnter(w.key("notificationBell")!);
    });
    await act(async () => {
      fireEvent.click(w.page.getByRole("button", { name: "Title a" }));
    });
    expect(w.page.getByText("Description a")).toBeTruthy();
    expect(w.key("notificationSolutionDivider")).toBeNull();
    expect(w.page.queryByText("Resolve")).toBeNull();
    await act(async () => {
      fireEvent.click(w.page.getByRole("button", { name: "Title b" }));
    });
    expect(w.page.getByText("Free some space")).toBeTruthy();
    expect(w.key("notificationSolutionDivider")).not.toBeNull();
    await act(async () => {
      fireEvent.click(w.page.getByText("Resolve"));
    });
    await settle();
    expect(w.sent("com.tessaly.connect/serverUiCb")).toEqual([["resolveEvent", S("b")]]);
  });
});

describe("home page", () => {
  it("greets the signed-in user by name and offers three ways to start", async () => {
    const w = await startMainWindow(quiet);
    expect(w.key("homeWelcomeTitle")?.textContent).toBe("Welcome");
    await w.call(
      "com.tessaly.connect/signInChannel",
      "signInSignedIn",
      Value.list([S("grace@example.com"), S("Grace"), S("Hopper"), S("Grace Hopper")]),
    );
    expect(w.key("homeWelcomeTitle")?.textContent).toBe("Welcome Grace Hopper");
    expect(w.key("homeManageDevicesButton")).not.toBeNull();
    await w.click("homeSupportSessionButton");
    expect(w.key("bkzPage")).not.toBeNull();
  });

  it("keeps only the code entry while outbound connections are not allowed", async () => {
    const w = await startMainWindow({ ...quiet, outboundAllowed: false });
    expect(w.key("homeConnectionButton")).not.toBeNull();
    expect(w.key("homeManageDevicesButton")).toBeNull();
    expect(w.key("homeSupportSessionButton")).toBeNull();
  });

  it("opens portal pages through the native side and web pages through the URL opener", async () => {
    const w = await startMainWindow(quiet);
    w.native.answerAny("com.tessaly.viewer/url_opener", () => ok(Value.bool(true)));
    await act(async () => {
      fireEvent.click(w.page.getByText("Set up two-factor authentication"));
      fireEvent.click(w.page.getByText("Invite users"));
      fireEvent.click(w.page.getByText("Learn more"));
    });
    await settle();
    expect(w.sent(PORTAL)).toEqual(["openSecurity", "openPeople"]);
    expect(w.sent("com.tessaly.viewer/url_opener")).toEqual([
      ["open", Value.map([[S("url"), S("https://help.tessaly.com/hc/articles/passjoin")]])],
    ]);
    expect(w.page.queryByText("Looking to switch languages?")).toBeTruthy();
  });
});

describe("onboarding", () => {
  it("walks the another-device steps, jumps by dot and opens the portal", async () => {
    const w = await startMainWindow({ before: [], prefs: {} });
    await w.click("onboardingAnotherDeviceButton");
    expect(w.key("onboardingStepTitle")?.textContent).toBe("Connecting with Keepway");
    await w.click("onboardingStepButton");
    expect(w.key("onboardingStepTitle")?.textContent).toBe("Give guest access with Passjoin");
    await w.click("onboardingDot3");
    expect(w.key("onboardingStepButton")?.textContent).toBe("Finish tutorial");
    await w.click("onboardingStepLink");
    expect(w.sent(PORTAL)).toEqual(["openPortal"]);
    // To this device and back starts the steps again.
    await w.click("onboardingDot0");
    await w.click("onboardingStepLink");
    expect(w.key("onboardingThisDeviceText")?.textContent).toContain(
      "In My Device, click ‘Enable inbound connections‘.",
    );
    await w.click("onboardingAnotherDeviceLink");
    expect(w.key("onboardingStepTitle")?.textContent).toBe("Connecting with Keepway");
    await w.click("onboardingDot3");
    await w.click("onboardingStepButton");
    // The dialog leaves after its closing transition.
    await waitFor(() => expect(w.key("onboardingDialog")).toBeNull(), { timeout: 10000 });
    expect(w.prefs["showOnboarding"]).toBe(false);
  });

  it("gives only the subtitle while the local server runs", async () => {
    const w = await startMainWindow({ before: [[SERVER_UI, "started"]] });
    await w.click("onboardingThisDeviceButton");
    expect(w.key("onboardingThisDeviceText")?.textContent).toMatch(/^Rezuroz to this device/);
  });

  it.each([
    ["Ada Lovelace", "Ada"],
    ["  Grace  Brewster Hopper", "Grace"],
    ["", ""],
  ])("takes %j's first name as %j", (name, first) => {
    expect(firstName(name)).toBe(first);
  });
});

describe("Keepway extra panel", () => {
  it.each([
    [100, false, 200],
    [600, false, 550],
    [600, true, 600],
    [900, true, 750],
    [320.6, false, 321],
  ])("a width of %d with the side bar collapsed %s is %d", (w, collapsed, shown) => {
    expect(clampKwExtraWidth(w, collapsed)).toBe(shown);
  });

  it.each([
    ["", false],
    ["   ", false],
    ["a/b", false],
    ["  Servers  ", true],
  ])("folder name %j is valid: %s", (name, valid) => {
    expect(isValidFolderName(name)).toBe(valid);
  });

  it("submits a valid name as typed and keeps an invalid one with its label", async () => {
    const submit = vi.fn();
    const cancel = vi.fn();
    const view = renderThemed(<ExtraSideItemTextField onSubmit={submit} onCancel={cancel} />);
    const field = view.getByRole("textbox");
    fireEvent.change(field, { target: { value: "a/b" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(submit).not.toHaveBeenCalled();
    expect(view.getByText("Invalid name")).toBeTruthy();
    fireEvent.change(field, { target: { value: "  Team  " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(submit).toHaveBeenCalledWith("  Team  ");
    fireEvent.keyDown(field, { key: "Escape" });
    expect(cancel).toHaveBeenCalledTimes(1);
  });

  it("opens beside the side bar and closes from its title or back arrow", async () => {
    const w = await startMainWindow(quiet);
    const { ConnectAppProviders } = await import("../../connect_app_providers");
    const { AppNavigationViewModel } = await import("../../navigation/app_navigation_view_model");
    const nav = ConnectAppProviders.ensureInitialized(w.started.engine).models.get(
      AppNavigationViewModel,
    );
    for (const close of ["kwExtraSideTitle", "kwExtraSideBack"]) {
      await act(async () => {
        nav.setCurrentPage("keepway");
        nav.setKwExtraPage("favorites");
      });
      expect(w.key("kwExtraSide")?.style.width).toBe("200px");
      await w.click(close);
      expect(w.key("kwExtraSide")).toBeNull();
    }
  });
});

describe("home tip cut-outs", () => {
  it("sit over the three ways to start, left of the side bar's edge", () => {
    expect(homeTipCutouts(false, 1280).map((c) => [c.left, c.top, c.width])).toEqual([
      [234, 172, 409],
      [234, 235, 409],
      [234, 299, 409],
    ]);
    expect(homeTipCutouts(true, 1000)[0]).toEqual({ left: 90, top: 172, width: 355, height: 51 });
  });

  it("follow where the page lays the ways to start out", async () => {
    // As WebKit lays the page out at 1280 pixels: 36 above the fixed boxes.
    const laid: Record<string, [number, number]> = {
      homeConnectionButton: [229, 136],
      homeManageDevicesButton: [229, 200],
      homeSupportSessionButton: [229, 264],
    };
    vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (
      this: Element,
    ) {
      const at = laid[this.getAttribute("data-key") ?? ""];
      return at ? new DOMRect(at[0], at[1], 411, 52) : new DOMRect(0, 0, 0, 0);
    });
    const w = await startMainWindow();
    await w.click("onboardingCloseButton");
    const barrier = w.key("homeTipsOverlay")?.querySelector("path")?.getAttribute("d") ?? "";
    expect(barrier.match(/M[\d.]+ [\d.]+h[\d.]+v[\d.]+h-[\d.]+z/g)?.slice(1)).toEqual([
      "M229 136h411v52h-411z",
      "M229 200h411v52h-411z",
      "M229 264h411v52h-411z",
    ]);
    // The bubble points at the first of them.
    expect(w.key("homeTip1")?.style.top).toBe("136px");
    expect(w.key("homeTip1")?.style.left).toBe("648px");
  });
});

describe("About dialog", () => {
  it("follows the model and opens links outside", async () => {
    const native = new FakeMessenger();
    const model = new AboutDlgModel(native);
    const opened = vi.fn();
    const view = renderThemed(
      <ModelProviders models={[listening(AboutDlgModel, model)]}>
        <AboutDialogWidget onOpenLink={opened} />
      </ModelProviders>,
    );
    const key = (k: string) => view.container.querySelector(`[data-key="${k}"]`)!;
    expect(key("aboutTitle").textContent).toBe("");
    expect(key("aboutText").textContent).toBe("");
    await act(async () => {
      await native.call("com.tessaly.viewer/aboutDlg", "setTitle", S("About Tessaly Rezuroz"));
      await native.call(
        "com.tessaly.viewer/aboutDlg",
        "setHtml",
        S('<p>Version 1 <a href="https://example.com/x">notes</a><script>bad()</script></p>'),
      );
    });
    expect(key("aboutTitle").textContent).toBe("About Tessaly Rezuroz");
    expect(key("aboutText").textContent).toBe("Version 1 notes");
    // Links take the theme's accent, readable on either theme's paper.
    expect(view.getByText("notes").style.color).not.toBe("");
    fireEvent.click(view.getByText("notes"));
    expect(opened).toHaveBeenCalledWith("https://example.com/x");
    expect(key("aboutDialog")).toBeTruthy();
  });

  it("keeps text, links and emphasis of the HTML and drops the rest", () => {
    const frag = sanitizeAboutHtml(
      '<b>a</b><img src=x onerror="x()"><a href="javascript:x()">b</a><iframe>c</iframe><style>p{}</style>',
    );
    const div = document.createElement("div");
    div.append(frag);
    expect(div.innerHTML).toBe("<b>a</b><a>b</a>c");
  });
});
