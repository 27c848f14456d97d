import { createContext, useContext, type ReactNode } from "react";
import { appLocalizationsDe } from "./app_localizations_de";
import { appLocalizationsEn, type AppLocalizations } from "./app_localizations_en";
import { appLocalizationsEs } from "./app_localizations_es";
import { appLocalizationsFr } from "./app_localizations_fr";
import { appLocalizationsPt } from "./app_localizations_pt";

export type { AppLocalizations } from "./app_localizations_en";

export const SUPPORTED_LOCALES = ["de", "en", "es", "fr", "pt"] as const;
export type SupportedLocale = (typeof SUPPORTED_LOCALES)[number];
// English is the language of the native texts, so a user whose languages
// are all unsupported sees one language throughout.
export const FALLBACK_LOCALE: SupportedLocale = "en";

const CATALOGUES: Record<SupportedLocale, AppLocalizations> = {
  de: appLocalizationsDe,
  en: appLocalizationsEn,
  es: appLocalizationsEs,
  fr: appLocalizationsFr,
  pt: appLocalizationsPt,
};

// The canonical language code of a tag (deprecated codes mapped to current
// ones); null for a tag that is not a language tag.
export function languageCode(tag: string): string | null {
  try {
    const [canonical] = Intl.getCanonicalLocales(tag.replace(/_/g, "-"));
    return canonical ? new Intl.Locale(canonical).language : null;
  } catch {
    return null;
  }
}

export function isSupported(tag: string): boolean {
  const code = languageCode(tag);
  return code !== null && (SUPPORTED_LOCALES as readonly string[]).includes(code);
}

// The first preferred language the catalogue has, by language code alone;
// English when none is.
export function resolveLocale(preferred: readonly string[]): SupportedLocale {
  for (const tag of preferred) {
    const code = languageCode(tag);
    if (code && isSupported(code)) return code as SupportedLocale;
  }
  return FALLBACK_LOCALE;
}

// The catalogue of a supported locale; country and script do not count.
export function lookupAppLocalizations(tag: string): AppLocalizations {
  const code = languageCode(tag);
  const found = code ? CATALOGUES[code as SupportedLocale] : undefined;
  if (!found) throw new Error(`Unsupported locale ${JSON.stringify(tag)}`);
  return found;
}

// The catalogue of the language in force, for models that build texts
// outside any screen; null until a window has rendered.
let globalCatalogue: AppLocalizations | null = null;
export const Localization = {
  get current(): AppLocalizations | null {
    return globalCatalogue;
  },
  init(catalogue: AppLocalizations): void {
    globalCatalogue = catalogue;
  },
};

const CatalogueContext = createContext<AppLocalizations>(appLocalizationsEn);

export function LocalizationsProvider(props: { locale: SupportedLocale; children?: ReactNode }) {
  const catalogue = lookupAppLocalizations(props.locale);
  Localization.init(catalogue);
  return <CatalogueContext.Provider value={catalogue}>{props.children}</CatalogueContext.Provider>;
}

// The catalogue in force where the calling screen sits.
export function useL10n(): AppLocalizations {
  return useContext(CatalogueContext);
}
