import { describe, expect, it } from "vitest";
import {
  SUPPORTED_LOCALES,
  isSupported,
  lookupAppLocalizations,
  resolveLocale,
} from "../app_localizations";
import { appLocalizationsEn } from "../app_localizations_en";

describe("locale resolution", () => {
  it.each([
    [["ja", "en"], "en"],
    [["ja"], "en"],
    [[], "en"],
    [["fr-CA", "de"], "fr"],
    [["pt-BR"], "pt"],
    [["pt_PT"], "pt"],
    [["de-AT", "en-US"], "de"],
    [["not a tag", "es-419"], "es"],
    [["zh-Hant-TW", "ES"], "es"],
  ])("%j resolves to %s", (preferred, locale) => {
    expect(resolveLocale(preferred)).toBe(locale);
  });

  it("supports exactly the five languages", () => {
    expect(SUPPORTED_LOCALES.filter(isSupported)).toEqual(["de", "en", "es", "fr", "pt"]);
    expect(isSupported("ja")).toBe(false);
  });

  it("gives Brazilian and European Portuguese the same texts", () => {
    expect(lookupAppLocalizations("pt-BR")).toBe(lookupAppLocalizations("pt-PT"));
  });

  it("names an unsupported locale when asked for it", () => {
    expect(() => lookupAppLocalizations("ja-JP")).toThrow('Unsupported locale "ja-JP"');
  });
});

describe("catalogue texts", () => {
  const all = SUPPORTED_LOCALES.map((l) => [l, lookupAppLocalizations(l)] as const);

  it.each(all)("%s answers every key", (locale, catalogue) => {
    expect(catalogue.localeName).toBe(locale);
    expect(Object.keys(catalogue).sort()).toEqual(Object.keys(appLocalizationsEn).sort());
    for (const [key, value] of Object.entries(catalogue))
      if (typeof value === "string") expect(value, key).not.toBe("");
  });

  it.each([
    ["de", "Gesamtgröße: "],
    ["en", "Total size: "],
    ["es", "Tamaño total: "],
    ["fr", "Taille totale : "],
    ["pt", "Tamanho total: "],
  ])("%s counts items by its plural rule", (locale, lead) => {
    const c = lookupAppLocalizations(locale);
    expect([0, 1, 2].map((n) => c.file_manager_total_size("3 KB", n))).toEqual([
      `${lead}3 KB, no items`,
      `${lead}3 KB, 1 item`,
      `${lead}3 KB, 2 items`,
    ]);
  });

  it("keeps the texts other screens rely on", () => {
    const [de, en, es, fr, pt] = all.map(([, c]) => c);
    expect(all.map(([, c]) => c.btn_ok)).toEqual(["OK", "OK", "OK", "OK", "OK"]);
    expect([de!, en!, es!, fr!, pt!].map((c) => c.message_dialog_yes)).toEqual([
      "Ja",
      "Yes",
      "Sí",
      "Oui",
      "Sim",
    ]);
    expect(en!.kw_list_footer_of).toBe("  of  ");
    expect(de!.kw_list_footer_of).toBe("  von ");
    expect(fr!.file_bytes_units.split("|")).toHaveLength(9);
    expect(en!.monitor_select_keyboard_shortcut_text(1)).toBe(
      en!.monitor_select_keyboard_shortcut_text("x"),
    );
    expect(fr!.onboarding_welcome_title("Ana")).toBe("Bienvenue dans Tessaly Rezuroz, Ana !");
    // Nobody signed in: no name and no comma before it.
    expect(fr!.onboarding_welcome_title("")).toBe("Bienvenue dans Tessaly Rezuroz !");
    expect(en!.onboarding_welcome_title("")).toBe("Welcome to Tessaly Rezuroz!");
    expect(en!.screen_recorder_folder_text("/tmp/r")).toBe(
      "You can access your screen recording file in:\n/tmp/r",
    );
  });
});
