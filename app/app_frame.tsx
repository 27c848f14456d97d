import { useEffect, type ReactNode } from "react";
import { useProvided } from "./model/model_providers";
import { ThemeModel } from "./model/theme_model";

export const APP_TITLE = "Tessaly Rezuroz";
export const SUPPORTED_LOCALES = ["de", "en", "es", "fr", "pt"] as const;

// The application control both kinds of window build inside their
// providers: it follows the theme mode.
export function AppFrame({ children }: { children?: ReactNode }) {
  const theme = useProvided(ThemeModel);
  useEffect(() => {
    document.title = APP_TITLE;
  }, []);
  return (
    <div className="app" data-theme={theme.themeMode}>
      {children}
    </div>
  );
}
