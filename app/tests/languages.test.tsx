// Every screen of the main window in every language the catalogue has: a
// text that reads the same as in English is a text someone forgot to
// translate, unless it is one of the few that are meant to stay.
import { afterEach, describe, expect, it, vi } from "vitest";
import { SUPPORTED_LOCALES } from "../l10n/app_localizations";
import { FakeAddressBook, abUuid, type AbRecord } from "./fake_native";
import { settle, startMainWindow, stopMainWindows } from "./main_window";

afterEach(() => {
  vi.unstubAllGlobals();
  stopMainWindows();
});

const DEVICES: AbRecord[] = ["alpha-01", "beta-02"].map((name, i) => ({
  uuid: abUuid(i + 1),
  name,
  onlineStatus: 2,
  osName: "Ubuntu 22.04",
}));

// Texts that read the same in every language: names, numbers, symbols.
const INTENDED = new Set([
  "Tessaly Rezuroz",
  "Tolmar",
  "Passjoin",
  "Keepway",
  "RADIUS",
  "Kerberos",
  "OK",
  // The same word in the language the text is in.
  "Helpdesk",
  "Status",
  "Proxy",
  "Notifications",
  "Options",
  "!",
  "Ubuntu 22.04",
  "ONLINE",
  "5/1/25, 5:30 PM",
]);
const intended = (text: string) =>
  INTENDED.has(text) || /^[\d\s.,:%/+()x×-]*$/.test(text) || /alpha-01|beta-02/.test(text);

// What a user reads or hears on the page: text, accessible names, hints.
function pageTexts(): Set<string> {
  const found = new Set<string>();
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.parentElement?.closest("style, script")) continue;
    const t = n.textContent?.trim();
    if (t) found.add(t);
  }
  for (const el of document.body.querySelectorAll("*"))
    for (const a of ["aria-label", "placeholder", "title", "alt"]) {
      const t = el.getAttribute(a)?.trim();
      if (t) found.add(t);
    }
  return found;
}

// Each screen: the grid view or not, and the controls pressed to reach it.
type Screen = [grid: boolean, keys: string[]];
const SCREENS: [string, ...Screen][] = [
  ["home", false, []],
  ["device list", false, ["sideBarKeepwayButton"]],
  ["device grid", true, ["sideBarKeepwayButton"]],
  ["passjoin", false, ["sideBarPassjoinButton"]],
  ["settings", false, ["sideBarSettingsButton"]],
  ["outbound settings", false, ["sideBarSettingsButton", "sideBarOutboundSettingsButton"]],
  ["collapsed side bar", false, ["sideBarCollapseButton"]],
];

async function textsOf(locale: string, [grid, keys]: Screen): Promise<Set<string>> {
  vi.stubGlobal("navigator", { ...navigator, languages: [locale], language: locale });
  const w = await startMainWindow({
    prefs: { showOnboarding: false, showAllTips: false, serverUiGridView: grid },
  });
  new FakeAddressBook(w.native, DEVICES);
  await w.leaveSignIn();
  for (const k of keys) await w.click(k);
  await settle();
  const texts = pageTexts();
  stopMainWindows();
  vi.unstubAllGlobals();
  return texts;
}

describe("translations on screen", () => {
  const others = SUPPORTED_LOCALES.filter((l) => l !== "en");
  it.each(SCREENS)(
    "the %s screen has no English text in another language",
    async (_, ...screen) => {
      const english = await textsOf("en", screen);
      const left: Record<string, string[]> = {};
      for (const locale of others) {
        const shown = await textsOf(locale, screen);
        expect(shown.size, `${locale} renders`).toBeGreaterThan(3);
        const same = [...shown].filter((t) => english.has(t) && !intended(t));
        if (same.length) left[locale] = same;
      }
      expect(left, "English texts on the other languages' pages").toEqual({});
    },
  );
});
