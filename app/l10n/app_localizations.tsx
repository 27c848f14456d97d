import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import { appLocalizationsEn, type AppLocalizations } from "./app_localizations_en";
import { loadAppLocalizations, loadedAppLocalizations, type SupportedLocale } from "./catalogues";

export type { AppLocalizations } from "./app_localizations_en";
export {
  FALLBACK_LOCALE,
  SUPPORTED_LOCALES,
  isSupported,
  languageCode,
  loadAppLocalizations,
  preferredLanguages,
  resolveLocale,
  type SupportedLocale,
} from "./catalogues";

// The catalogue of a supported locale, which must have loaded (see
// loadAppLocalizations); country and script do not count.
export function lookupAppLocalizations(tag: string): AppLocalizations {
  const found = loadedAppLocalizations(tag);
  if (!found) throw new Error(`The catalogue of ${JSON.stringify(tag)} has not loaded`);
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

// A window's page loads its language before the first render (main); a
// catalogue not loaded yet shows nothing until it is, never another
// language first.
export function LocalizationsProvider(props: { locale: SupportedLocale; children?: ReactNode }) {
  const catalogue = loadedAppLocalizations(props.locale);
  const [, arrived] = useState(0);
  useEffect(() => {
    if (catalogue) return;
    let live = true;
    loadAppLocalizations(props.locale).then(
      () => live && arrived((n) => n + 1),
      (e: unknown) => console.error(`The ${props.locale} texts did not load:`, e),
    );
    return () => {
      live = false;
    };
  }, [catalogue, props.locale]);
  if (!catalogue) return null;
  Localization.init(catalogue);
  return <CatalogueContext.Provider value={catalogue}>{props.children}</CatalogueContext.Provider>;
}

// The catalogue in force where the calling screen sits.
export function useL10n(): AppLocalizations {
  return useContext(CatalogueContext);
}
