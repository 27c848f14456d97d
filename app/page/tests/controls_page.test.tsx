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

// Whole pages render slowly in jsdom on a busy machine.
describe("controls page", { timeout: 20_000 }, () => {
  it.each([
    [[], { theme: "light" }],
    [["theme=dark", "lang=fr"], { theme: "dark", languages: ["fr"] }],
    [["theme=purple", "lang="], { theme: "light" }],
    [["view=menus", "theme=dark"], { theme: "dark", view: "menus" }],
    [["view=dialogs"], { theme: "light", view: "dialogs" }],
    [["view=other"], { theme: "light" }],
    [["prompt=changed", "theme=dark"], { theme: "dark", prompt: "changed" }],
    [["prompt=other"], { theme: "light" }],
    [["settings", "theme=dark"], { theme: "dark", settings: true }],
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

  it("the menus gallery opens its drop-down and sorts its table", async () => {
    const page = await show(["view=menus", "lang=de"]);
    const key = (k: string) => page.ownerDocument.querySelector(`[data-key="${k}"]`) as HTMLElement;
    await act(async () => {
      fireEvent.click(key("galleryDropDown"));
    });
    await act(async () => {
      fireEvent.click(key("galleryDropDownItem2"));
    });
    expect(key("galleryLog").textContent).toBe("proxy SOCKS 5");
    await act(async () => {
      fireEvent.click(key("galleryTableHeader0"));
    });
    expect(key("galleryTableRow0").firstChild!.textContent).toBe("carla");
  });

  it("the dialogs gallery opens a question over the page and reports its answer", async () => {
    const page = await show(["view=dialogs", "theme=dark"]);
    const key = (k: string) =>
      page.ownerDocument.querySelectorAll(`[data-key="${k}"]`) as NodeListOf<HTMLElement>;
    await act(async () => {
      fireEvent.click(key("galleryAskQuestion")[0]!);
    });
    const dialog = screen.getByRole("dialog");
    await act(async () => {
      fireEvent.click(dialog.querySelector('[data-key="dialogNoButton"]')!);
    });
    expect(key("galleryLog")[0]!.textContent).toBe("question no");
  });

  it("the settings area opens a category from its card and writes what is changed there", async () => {
    await show(["settings", "lang=fr"]);
    const key = (k: string) => document.querySelector<HTMLElement>(`[data-key="${k}"]`);
    expect(key("settingsCard_outPrivacy")?.textContent).toContain("Confidentialité");
    expect(key("policyLockedBanner")).toBeNull();
    await act(async () => fireEvent.click(key("settingsCard_outPrivacy")!));
    await screen.findByText("Certains paramètres sont contrôlés par votre administrateur système");
    expect(key("settingsCategoryTitle")?.textContent).toBe("Confidentialité");
    const box = (param: string) =>
      key(`settingsCheckbox_${param}`)!.querySelector<HTMLInputElement>("input")!;
    expect(box("AudioVolume").dataset["indeterminate"]).toBe("true");
    expect(box("ClientCutText").disabled).toBe(true);
    await act(async () => fireEvent.click(box("HideScreenshots")));
    await act(async () => new Promise((r) => setTimeout(r, 10)));
    expect(key("settingsGalleryLog")?.textContent).toBe("setParamValue HideScreenshots=1");
    expect(box("HideScreenshots").checked).toBe(true);
  });
});
