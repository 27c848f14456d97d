import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { useTheme } from "@mui/material/styles";
import { AppTheme } from "../app_theme";
import type { ThemeMode } from "../../model/theme_model";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function Brightness() {
  return <span>{useTheme().app.scheme.brightness}</span>;
}

describe("theme mode", () => {
  it.each([
    ["light", true, "light"],
    ["dark", false, "dark"],
    ["system", true, "dark"],
    ["system", false, "light"],
  ] as [ThemeMode, boolean, string][])(
    "mode %s with the system dark: %s draws %s",
    (mode, systemDark, brightness) => {
      vi.stubGlobal("matchMedia", (query: string) => ({
        matches: systemDark && query.includes("dark"),
        addEventListener: () => {},
        removeEventListener: () => {},
      }));
      render(
        <AppTheme mode={mode}>
          <Brightness />
        </AppTheme>,
      );
      expect(screen.getByText(brightness)).toBeTruthy();
    },
  );
});
