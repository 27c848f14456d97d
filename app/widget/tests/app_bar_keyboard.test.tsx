import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Value } from "../../engine/channel_value";
import { SIGN_IN_CB_CHANNEL, SIGN_IN_CHANNEL } from "../../account/sign_in_model";
import { settle, signedIn, startMainWindow, stopMainWindows } from "../../tests/main_window";

afterEach(() => {
  stopMainWindows();
  cleanup();
});

const SERVER_UI = "com.tessaly.connect/serverUi";

// One this-device event, as the server's bridge sends it.
const S = Value.string;
const anEvent = Value.map([
  [
    S("disk"),
    Value.map([
      [S("id"), S("disk")],
      [S("title"), S("Disk full")],
      [S("desc"), S("No space left")],
      [S("solution"), S("")],
      [S("severity"), Value.int32(2)],
      [S("recovery"), Value.int32(0)],
    ]),
  ],
]);

async function signedInWindow() {
  const w = await startMainWindow({
    prefs: { showOnboarding: false, showAllTips: false },
    before: [[SIGN_IN_CHANNEL, "signInChanged", Value.int32(1)], signedIn()],
  });
  const user = userEvent.setup();
  const focused = () => document.activeElement as HTMLElement | null;
  // Tab from the start of the page until the control has the focus.
  const tabTo = async (key: string) => {
    (document.activeElement as HTMLElement | null)?.blur();
    for (let i = 0; i < 60 && focused()?.dataset["key"] !== key; i++) await user.tab();
    expect(focused()?.dataset["key"], `Tab reaches ${key}`).toBe(key);
  };
  const press = async (key: string) => {
    await act(async () => {
      await user.keyboard(key);
    });
    await settle();
  };
  return { ...w, user, focused, tabTo, press };
}

type Window = Awaited<ReturnType<typeof signedInWindow>>;

// Each control the pointer opens by hovering, with what it opens and what
// takes the focus inside.
const POPUPS: {
  name: string;
  button: string;
  popup: string;
  setUp?: (w: Window) => Promise<void>;
  focusedInside: (w: Window) => string | null | undefined;
}[] = [
  {
    name: "account card",
    button: "signInStatusButton",
    popup: "signInPopover",
    focusedInside: (w) => w.focused()?.dataset["key"],
  },
  {
    name: "notification panel without events",
    button: "notificationBell",
    popup: "notificationPanel",
    focusedInside: (w) =>
      w.focused()?.contains(w.key("notificationPanel")) ? "the panel" : w.focused()?.outerHTML,
  },
  {
    name: "notification panel with an event",
    button: "notificationBell",
    popup: "notificationPanel",
    setUp: (w) => w.call(SERVER_UI, "updateEvents", anEvent),
    focusedInside: (w) => w.focused()?.getAttribute("aria-label"),
  },
];

const FOCUS_INSIDE: Record<string, string> = {
  "account card": "signInPopoverManageAccount",
  "notification panel without events": "the panel",
  "notification panel with an event": "Disk full",
};

describe("the app bar's pop-ups from the keyboard", () => {
  it.each(POPUPS.flatMap((p) => ["{Enter}", " "].map((k) => [p.name, k, p] as const)))(
    "%s: Tab reaches its button, %j opens it with the focus inside, Escape closes it",
    async (name, key, p) => {
      const w = await signedInWindow();
      await p.setUp?.(w);
      await w.tabTo(p.button);
      expect(w.key(p.button)?.getAttribute("aria-expanded")).toBe("false");
      expect(w.key(p.popup)).toBeNull();
      await w.press(key === " " ? "[Space]" : key);
      await waitFor(() => expect(p.focusedInside(w)).toBe(FOCUS_INSIDE[name]));
      expect(w.key(p.popup)).not.toBeNull();
      expect(w.key(p.button)?.getAttribute("aria-expanded")).toBe("true");
      // What a screen reader announces the pop-up as: the button's name.
      expect(
        w.page.getByRole("dialog", { name: w.key(p.button)!.getAttribute("aria-label")! }),
      ).toBeTruthy();
      await w.press("{Escape}");
      await waitFor(() => expect(w.key(p.popup)).toBeNull());
      expect(w.focused()?.dataset["key"]).toBe(p.button);
    },
  );

  it("reaches Sign Out by Tab inside the card and signs out with Enter", async () => {
    const w = await signedInWindow();
    await w.tabTo("signInStatusButton");
    await w.press("{Enter}");
    await waitFor(() => expect(w.focused()?.dataset["key"]).toBe("signInPopoverManageAccount"));
    await act(async () => {
      await w.user.tab();
    });
    expect(w.focused()?.dataset["key"]).toBe("signInPopoverSignOut");
    await w.press("{Enter}");
    expect(w.sent(SIGN_IN_CB_CHANNEL)).toContain("signOut");
    expect(w.key("signInPopover")).toBeNull();
  });

  it("closes the card when the focus leaves it", async () => {
    const w = await signedInWindow();
    await w.tabTo("signInStatusButton");
    await w.press("{Enter}");
    await waitFor(() => expect(w.key("signInPopover")).not.toBeNull());
    await act(async () => {
      await w.user.tab({ shift: true });
    });
    await act(async () => {
      await w.user.tab({ shift: true });
    });
    await settle();
    expect(w.key("signInPopover")).toBeNull();
  });
});

describe("the side bar's collapse button", () => {
  it("shows a ring while it has the keyboard focus", async () => {
    const w = await signedInWindow();
    await w.tabTo("sideBarCollapseButton");
    const button = w.key("sideBarCollapseButton")!;
    expect(button.classList).toContain("Mui-focusVisible");
    expect(getComputedStyle(button).outline).toMatch(/solid/);
    await w.press("{Enter}");
    expect(w.key("sideBarCollapseButton")).toBeNull();
    expect(w.key("appBarExpandButton")).not.toBeNull();
  });
});
