import type { CSSProperties } from "react";
import type { Theme } from "@mui/material/styles";
import {
  DANGER_RED,
  MENU_SHADOW,
  SUCCESS_GREEN,
  isDark,
  withOpacity,
  type TextRole,
} from "./theme_provider";

function role(theme: Theme, name: TextRole, size?: number): CSSProperties {
  const s = theme.app.text[name];
  return { ...s, fontSize: size ?? s.fontSize };
}

// Text styles of the active theme by role, at a chosen size.
export const Typography = {
  labelSmall: (t: Theme, size?: number) => role(t, "labelSmall", size),
  labelMedium: (t: Theme, size?: number) => role(t, "labelMedium", size),
  labelLarge: (t: Theme, size?: number) => role(t, "labelLarge", size),
  bodySmall: (t: Theme, size?: number) => role(t, "bodySmall", size),
  titleSmall: (t: Theme, size?: number) => role(t, "titleSmall", size),
  titleMedium: (t: Theme, size?: number) => role(t, "titleMedium", size),
  headlineSmall: (t: Theme, size?: number) => role(t, "headlineSmall", size),
  headlineMedium: (t: Theme) => role(t, "headlineMedium"),
  headlineLarge: (t: Theme, size?: number) => role(t, "headlineLarge", size),
  displaySmall: (t: Theme, size?: number) => role(t, "displaySmall", size),
};

export type PresenceState = "online" | "connected" | "offline" | "service" | "unknown";

// Colours that the scheme does not name.
export const CustomColors = {
  presenceIndicatorColor(t: Theme, state: PresenceState): string {
    switch (state) {
      case "online":
      case "connected":
        return SUCCESS_GREEN;
      case "offline":
        return DANGER_RED;
      case "service":
        return "#F8C000";
      case "unknown":
        return outlineVariant(t);
    }
  },
  infoSectionBg: (t: Theme) => (isDark(t) ? "#1E2A4C" : "#EDF6FF"),
  warningBannerText: (t: Theme) => (isDark(t) ? "#F0D064" : "#8F6E00"),
  warningBannerBg: (t: Theme) => (isDark(t) ? withOpacity("#FFC800", 0.15) : "#FEF6D9"),
  passjoinQueryChecklist: (t: Theme) => fade(outlineVariant(t), 0.2),
};

// The accent, the secondary text colour and the border colour, with the
// scheme's fallbacks.
export const accent = (t: Theme) => t.app.scheme.primaryContainer ?? t.app.scheme.primary;
export const outline = (t: Theme) => t.app.scheme.outline ?? t.app.scheme.onBackground;
export const outlineVariant = (t: Theme) =>
  t.app.scheme.outlineVariant ?? t.app.scheme.onBackground;
export const disabledGrey = (t: Theme) => t.app.colors.disabled;

// A colour (hex or rgba) at an opacity.
export function fade(color: string, opacity: number): string {
  if (color.startsWith("#")) return withOpacity(color, opacity);
  return `color-mix(in srgb, ${color} ${Math.round(opacity * 100)}%, transparent)`;
}

export interface DecorationOptions {
  bgColor?: string;
  selected?: boolean;
  withShadow?: boolean;
}

// The standard box: surface background, a 1-wide border, corner radius 4.
export function getCustomDecoration(t: Theme, options: DecorationOptions = {}): CSSProperties {
  const { bgColor, selected = false, withShadow = false } = options;
  const s = t.app.scheme;
  const box: CSSProperties = {
    backgroundColor: bgColor ?? s.surface,
    border: `1px solid ${selected ? outlineVariant(t) : outline(t)}`,
    borderRadius: 4,
  };
  if (withShadow) box.boxShadow = `0 2px 2px ${MENU_SHADOW}, 0 -3px 2px 2px ${s.surface}`;
  return box;
}

// A picture with a light and a dark variant.
export function getSvg(t: Theme, name: string): string {
  return isDark(t) ? `assets/${name}_dark.svg` : `assets/${name}.svg`;
}
