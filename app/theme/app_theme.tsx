import { useEffect, useMemo, useState, type ReactNode } from "react";
import CssBaseline from "@mui/material/CssBaseline";
import { ThemeProvider as MuiThemeProvider } from "@mui/material/styles";
import "@fontsource/open-sans/400.css";
import "@fontsource/open-sans/600.css";
import "@fontsource/open-sans/700.css";
import "@fontsource/open-sans/800.css";
import type { ThemeMode } from "../model/theme_model";
import { ThemeProvider } from "./theme_provider";

const DARK_QUERY = "(prefers-color-scheme: dark)";

function systemDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
}

// Follows the system's choice while the mode is "system".
function useSystemDark(): boolean {
  const [dark, setDark] = useState(systemDark);
  useEffect(() => {
    if (typeof window.matchMedia !== "function") return;
    const query = window.matchMedia(DARK_QUERY);
    const changed = () => setDark(query.matches);
    query.addEventListener("change", changed);
    return () => query.removeEventListener("change", changed);
  }, []);
  return dark;
}

// The window's theme from its mode; colours change over 200 ms.
export function AppTheme({ mode, children }: { mode: ThemeMode; children?: ReactNode }) {
  const systemIsDark = useSystemDark();
  const dark = mode === "dark" || (mode === "system" && systemIsDark);
  const theme = useMemo(
    () => (dark ? ThemeProvider.darkTheme() : ThemeProvider.lightTheme()),
    [dark],
  );
  return (
    <MuiThemeProvider theme={theme}>
      <CssBaseline />
      <style>{"body, .app > * { transition: background-color 200ms, color 200ms; }"}</style>
      {children}
    </MuiThemeProvider>
  );
}
