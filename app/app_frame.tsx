import { useEffect, type ReactNode } from "react";
import { LocalizationsProvider, preferredLanguages, resolveLocale } from "./l10n/app_localizations";
import { useProvided } from "./model/model_providers";
import { ThemeModel } from "./model/theme_model";
import { AppTheme } from "./theme/app_theme";
import type { NavigatorKey } from "./app_engine";
import { DialogHost } from "./popup/dialog_host";

export const APP_TITLE = "Tessaly Rezuroz";
export { SUPPORTED_LOCALES, preferredLanguages } from "./l10n/app_localizations";

// The application control both kinds of window build inside their
// providers: it follows the theme mode and the user's languages.
export function AppFrame(props: {
  children?: ReactNode;
  languages?: readonly string[];
  // The navigator whose dialogs this window shows.
  navigatorKey?: NavigatorKey;
}) {
  const theme = useProvided(ThemeModel);
  useEffect(() => {
    document.title = APP_TITLE;
  }, []);
  const locale = resolveLocale(props.languages ?? preferredLanguages());
  return (
    <AppTheme mode={theme.themeMode}>
      <LocalizationsProvider locale={locale}>
        <div className="app" data-theme={theme.themeMode} lang={locale}>
          <DialogHost navigatorKey={props.navigatorKey}>{props.children}</DialogHost>
        </div>
      </LocalizationsProvider>
    </AppTheme>
  );
}
