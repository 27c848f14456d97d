// Which language a window speaks, and its catalogue. English is built in
// (the fallback, and the texts models build outside any screen); each other
// language is a chunk of its own that a window loads only when its user
// reads that language. Nothing here needs React: the page's entry module
// starts the load before the window's screens have arrived.
import { appLocalizationsEn, type AppLocalizations } from "./app_localizations_en";

export const SUPPORTED_LOCALES = ["de", "en", "es", "fr", "pt"] as const;
export type SupportedLocale = (typeof SUPPORTED_LOCALES)[number];
// English is the language of the native texts, so a user whose languages
// are all unsupported sees one language throughout.
export const FALLBACK_LOCALE: SupportedLocale = "en";

const LOADERS: Record<SupportedLocale, () => Promise<AppLocalizations>> = {
  de: () => import("./app_localizations_de").then((m) => m.appLocalizationsDe),
  en: () => Promise.resolve(appLocalizationsEn),
  es: () => import("./app_localizations_es").then((m) => m.appLocalizationsEs),
  fr: () => import("./app_localizations_fr").then((m) => m.appLocalizationsFr),
  pt: () => import("./app_localizations_pt").then((m) => m.appLocalizationsPt),
};

const loaded = new Map<SupportedLocale, AppLocalizations>([["en", appLocalizationsEn]]);
const loading = new Map<SupportedLocale, Promise<AppLocalizations>>();

// The user's preferred languages, most wanted first.
export function preferredLanguages(): readonly string[] {
  if (navigator.languages?.length) return navigator.languages;
  return navigator.language ? [navigator.language] : [];
}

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

function supportedCode(tag: string): SupportedLocale {
  const code = languageCode(tag);
  if (!code || !isSupported(code)) throw new Error(`Unsupported locale ${JSON.stringify(tag)}`);
  return code as SupportedLocale;
}

// The catalogue of a supported locale once it has loaded, else null;
// country and script do not count.
export function loadedAppLocalizations(tag: string): AppLocalizations | null {
  return loaded.get(supportedCode(tag)) ?? null;
}

// Loads the catalogue of a supported locale (once, however often asked).
export function loadAppLocalizations(tag: string): Promise<AppLocalizations> {
  const code = supportedCode(tag);
  const done = loaded.get(code);
  if (done) return Promise.resolve(done);
  let pending = loading.get(code);
  if (!pending) {
    pending = LOADERS[code]().then(
      (catalogue) => {
        loaded.set(code, catalogue);
        loading.delete(code);
        return catalogue;
      },
      (e: unknown) => {
        // A later render may try again.
        loading.delete(code);
        throw e;
      },
    );
    loading.set(code, pending);
  }
  return pending;
}
