// Each language but English is a chunk of its own, loaded when a window's
// user reads it. The test setup loads every catalogue; these tests take
// fresh modules, in which only English has loaded.
import { afterEach, describe, expect, it, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import { fakeNative } from "../../tests/fake_native";

type Catalogues = typeof import("../catalogues");
type Localizations = typeof import("../app_localizations");

async function fresh(): Promise<[Catalogues, Localizations]> {
  vi.resetModules();
  return [await import("../catalogues"), await import("../app_localizations")];
}

afterEach(() => {
  vi.unstubAllGlobals();
  document.body.innerHTML = "";
});

describe("catalogues on demand", () => {
  it("has English at once and another language only once it has loaded", async () => {
    const [catalogues, l10n] = await fresh();
    expect(l10n.lookupAppLocalizations("en-GB").btn_cancel).toBe("Cancel");
    expect(() => l10n.lookupAppLocalizations("de")).toThrow('The catalogue of "de" has not loaded');
    const asked = [catalogues.loadAppLocalizations("de-AT"), catalogues.loadAppLocalizations("de")];
    const [first, second] = await Promise.all(asked);
    expect(first).toBe(second);
    expect(first?.btn_cancel).toBe("Abbrechen");
    expect(l10n.lookupAppLocalizations("de-CH")).toBe(first);
    expect(() => catalogues.loadAppLocalizations("ja")).toThrow('Unsupported locale "ja"');
  });

  it("shows a screen in a language not loaded yet only once its texts are in, never in English first", async () => {
    const [catalogues, l10n] = await fresh();
    function Probe() {
      return <p>{l10n.useL10n().btn_cancel}</p>;
    }
    const seen: string[] = [];
    const observer = new MutationObserver(() => seen.push(document.body.textContent ?? ""));
    observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    render(
      <l10n.LocalizationsProvider locale="fr">
        <Probe />
      </l10n.LocalizationsProvider>,
    );
    expect(await screen.findByText("Annuler")).toBeTruthy();
    observer.disconnect();
    expect(seen.filter((t) => t !== "")).toEqual(["Annuler"]);
    expect(l10n.Localization.current).toBe(catalogues.loadedAppLocalizations("fr"));
  });

  it("has the user's language in before a window's screens run", async () => {
    vi.stubGlobal("navigator", { ...navigator, languages: ["pt-BR"], language: "pt-BR" });
    const [catalogues] = await fresh();
    const { main } = await import("../../main");
    const container = document.createElement("div");
    document.body.append(container);
    const started = await main(["isConnectedViewer"], {
      messenger: fakeNative(),
      container,
      pixelRatio: () => 1,
      log: () => {},
    });
    // The window's first render has not happened yet: what it will show has.
    expect(catalogues.loadedAppLocalizations("pt")?.btn_cancel).toBe("Cancelar");
    expect(catalogues.loadedAppLocalizations("fr")).toBeNull();
    act(() => started.root?.unmount());
  });
});
