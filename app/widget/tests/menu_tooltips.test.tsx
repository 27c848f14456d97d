import { afterEach, describe, expect, it } from "vitest";
import { act, fireEvent, waitFor } from "@testing-library/react";
import { FakeAddressBook, abUuid } from "../../tests/fake_native";
import { settle, startMainWindow, stopMainWindows } from "../../tests/main_window";

afterEach(() => stopMainWindows());

const tooltip = () => document.querySelector('[role="tooltip"]');

// The device page's menu buttons: each shows its name as a tooltip and
// opens a menu under it.
const MENU_BUTTONS = [
  ["filterSelector", "Add filter", "filterOptionsMenu"],
  ["viewOptionSelector", "View options", "viewTypeMenu"],
] as const;

async function devicePage() {
  const w = await startMainWindow({
    prefs: { showOnboarding: false, showAllTips: false, serverUiGridView: false },
  });
  new FakeAddressBook(w.native, [{ uuid: abUuid(1), name: "lab1", onlineStatus: 2 }]);
  await w.click("sideBarKeepwayButton");
  await settle();
  return w;
}

describe("a menu button's tooltip", () => {
  it.each(MENU_BUTTONS)(
    "%s: hover shows %j, a click opens the menu without it",
    async (button, name, menu) => {
      const w = await devicePage();
      const el = w.key(button)!;
      await act(async () => {
        fireEvent.mouseOver(el);
      });
      await waitFor(() => expect(tooltip()?.textContent).toBe(name));
      await w.tap(el);
      expect(w.key(menu)).not.toBeNull();
      await waitFor(() => expect(tooltip()).toBeNull());
      // More movement over the button while the menu is open brings it
      // back no more.
      await act(async () => {
        fireEvent.mouseOver(el);
      });
      await settle();
      expect(tooltip()).toBeNull();
    },
  );

  it.each(MENU_BUTTONS)(
    "%s: Enter opens the menu and hides %j, leaving shows it again later",
    async (button, name, menu) => {
      const w = await devicePage();
      const el = w.key(button)!;
      await act(async () => {
        fireEvent.mouseOver(el);
      });
      await waitFor(() => expect(tooltip()?.textContent).toBe(name));
      await act(async () => {
        fireEvent.keyDown(el, { key: "Enter" });
      });
      await settle();
      expect(w.key(menu)).not.toBeNull();
      await waitFor(() => expect(tooltip()).toBeNull());
      await act(async () => {
        fireEvent.keyDown(w.key(menu)!, { key: "Escape" });
      });
      await waitFor(() => expect(w.key(menu)).toBeNull());
      await act(async () => {
        fireEvent.mouseLeave(el);
      });
      await act(async () => {
        fireEvent.mouseOver(el);
      });
      await waitFor(() => expect(tooltip()?.textContent).toBe(name));
    },
  );
});
