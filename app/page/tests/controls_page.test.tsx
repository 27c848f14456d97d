import { afterEach, describe, expect, it } from "vitest";
import { act, fireEvent, screen } from "@testing-library/react";
import { AppEngine } from "../../app_engine";
import { FakeMessenger } from "../../engine/fake_messenger";
import type { RootControl } from "../../app_root";
import { runControlsPage, testPageOptions } from "../controls_page";

let root: RootControl | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = "";
});

async function show(args: string[]): Promise<HTMLElement> {
  const container = document.createElement("div");
  document.body.append(container);
  const engine = new AppEngine({ messenger: new FakeMessenger() });
  await act(async () => {
    root = runControlsPage(engine, container, testPageOptions(args));
  });
  return container;
}

describe("controls page", () => {
  it.each([
    [[], { theme: "light" }],
    [["theme=dark", "lang=fr"], { theme: "dark", languages: ["fr"] }],
    [["theme=purple", "lang="], { theme: "light" }],
  ])("reads the options %j", (args, options) => {
    expect(testPageOptions(args)).toEqual(options);
  });

  it("shows the texts of the chosen language and switches the theme", async () => {
    const page = await show(["theme=light", "lang=de-CH"]);
    expect(page.querySelector(".app")!.getAttribute("lang")).toBe("de");
    expect(screen.getAllByText("Abbrechen").length).toBeGreaterThan(0);
    await act(async () => {
      fireEvent.click(page.querySelector('[data-key="themeSwitch"]')!);
    });
    expect(root!.themeModel.themeMode).toBe("dark");
    expect(page.querySelector(".app")!.getAttribute("data-theme")).toBe("dark");
  });

  it("falls back to English for an unsupported language", async () => {
    const page = await show(["lang=ja"]);
    expect(page.querySelector(".app")!.getAttribute("lang")).toBe("en");
    expect(screen.getAllByText("Cancel").length).toBeGreaterThan(0);
  });
});
