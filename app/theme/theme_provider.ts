import { createTheme, type Theme } from "@mui/material/styles";

// Colours are CSS colour strings; roles a scheme leaves out are absent.
export interface ColorScheme {
  brightness: "light" | "dark";
  primary: string;
  onPrimary: string;
  primaryContainer: string;
  onPrimaryContainer: string;
  secondary: string;
  onSecondary: string;
  secondaryContainer: string;
  onSecondaryContainer: string;
  tertiary?: string;
  onTertiary?: string;
  tertiaryContainer: string;
  onTertiaryContainer: string;
  error: string;
  onError: string;
  surface: string;
  onSurface: string;
  surfaceContainer: string;
  surfaceContainerHighest?: string;
  surfaceDim?: string;
  outline?: string;
  outlineVariant?: string;
  shadow: string;
  primaryFixed?: string;
  primaryFixedDim?: string;
  background: string;
  onBackground: string;
}

export type TextRole =
  | "displaySmall"
  | "headlineLarge"
  | "headlineMedium"
  | "headlineSmall"
  | "titleLarge"
  | "titleMedium"
  | "titleSmall"
  | "bodyLarge"
  | "bodyMedium"
  | "bodySmall"
  | "labelLarge"
  | "labelMedium"
  | "labelSmall";

export interface TextStyle {
  fontFamily: string;
  fontWeight: number;
  fontSize: number;
  color: string;
}

// Colours of the controls that the scheme does not carry, per theme.
export interface ComponentColors {
  disabled: string;
  checkBoxHover: string;
  checkBoxBorder: string;
  selectionCursor: string;
  selection: string;
  menuBackground: string;
  menuBorder: string;
  menuEntryBackground: string;
  menuEntryHover: string;
  menuEntryLabel: string;
  menuEntryBorder: string;
  segmentSelected: string;
  segmentUnselected: string;
  scrollThumb: string;
  divider: string;
  hover: string;
}

export interface AppThemeParts {
  scheme: ColorScheme;
  text: Record<TextRole, TextStyle>;
  colors: ComponentColors;
}

declare module "@mui/material/styles" {
  interface Theme {
    app: AppThemeParts;
  }
  interface ThemeOptions {
    app?: AppThemeParts;
  }
}

export const FONT_FAMILY = '"Open Sans", sans-serif';
export const ACCENT_BLUE = "#0072EA";
export const SUCCESS_GREEN = "#38C79C";
export const DANGER_RED = "#CD212B";
export const MENU_SHADOW = "rgba(67, 84, 103, 0.2)"; // #435467 with alpha 0x33

// "#RRGGBB" at an opacity between 0 and 1.
export function withOpacity(hex: string, opacity: number): string {
  const n = parseInt(hex.slice(1), 16);
  return `rgba(${(n >> 16) & 255}, ${(n >> 8) & 255}, ${n & 255}, ${+opacity.toFixed(3)})`;
}
// "#RRGGBB" with an alpha byte.
export function withAlpha(hex: string, alpha: number): string {
  return withOpacity(hex, alpha / 255);
}

const BASE_TEXT: Record<TextRole, [number, number]> = {
  displaySmall: [600, 16],
  headlineLarge: [800, 20],
  headlineMedium: [600, 18],
  headlineSmall: [400, 12],
  titleLarge: [700, 32],
  titleMedium: [700, 24],
  titleSmall: [700, 20],
  bodyLarge: [400, 18],
  bodyMedium: [400, 16],
  bodySmall: [400, 14],
  labelLarge: [700, 18],
  labelMedium: [600, 16],
  labelSmall: [600, 12],
};

function textTheme(color: string): Record<TextRole, TextStyle> {
  const out = {} as Record<TextRole, TextStyle>;
  for (const [role, [fontWeight, fontSize]] of Object.entries(BASE_TEXT))
    out[role as TextRole] = { fontFamily: FONT_FAMILY, fontWeight, fontSize, color };
  return out;
}

const BASE_SCHEME: ColorScheme = {
  brightness: "light",
  primary: "#6200EE",
  onPrimary: "#FFFFFF",
  primaryContainer: "#0B6DD5",
  onPrimaryContainer: "#FFFFFF",
  secondary: "#03DAC6",
  onSecondary: "#000000",
  secondaryContainer: withAlpha("#288CF4", 0x33),
  onSecondaryContainer: "#288CF4",
  tertiaryContainer: withAlpha("#E71932", 0x26),
  onTertiaryContainer: "#E71932",
  error: "#B00020",
  onError: "#FFFFFF",
  surface: "#288CF4",
  onSurface: "#FFFFFF",
  surfaceContainer: "#F8C000",
  outline: "#BBC5D1",
  outlineVariant: "#BBC5D1",
  shadow: "#BDBDBD",
  background: "#FFFFFF",
  onBackground: "#000000",
};

const LIGHT_SCHEME: ColorScheme = {
  ...BASE_SCHEME,
  primary: "#000000",
  onPrimary: "#000000",
  secondary: "#F1F3F6",
  tertiary: withOpacity("#FFFFFF", 0.96),
  onTertiary: "#F4F8FF",
  surface: "#FFFFFF",
  onSurface: "#000000",
  surfaceContainerHighest: "#EEF2F7",
  surfaceDim: withOpacity("#000000", 0.3),
  outline: "#EEF2F7",
  outlineVariant: "#828E9D",
  shadow: "#BDBDBD",
  primaryFixed: "#DFE5EC",
  primaryFixedDim: "#A1B2C3",
};

const DARK_SCHEME: ColorScheme = {
  ...BASE_SCHEME,
  brightness: "dark",
  primary: "#131313",
  onPrimary: "#FFFFFF",
  secondary: "#151D33",
  tertiary: withOpacity("#04071A", 0.95),
  onTertiary: "#151C31",
  surface: "#04071A",
  onSurface: "#FFFFFF",
  surfaceContainerHighest: "#EEF2F7",
  surfaceDim: withAlpha("#A6AFC2", 0x1c),
  outline: "#151C31",
  outlineVariant: "#626B8D",
  shadow: "#3B3B3B",
  primaryFixed: "#2B354D",
  primaryFixedDim: "#555D7A",
};

const LIGHT_COLORS: ComponentColors = {
  disabled: "#61738A",
  checkBoxHover: "#BDBDBD",
  checkBoxBorder: withOpacity("#828E9D", 0.5),
  selectionCursor: "#000000",
  selection: "#BDBDBD",
  menuBackground: "#F5F7FA",
  menuBorder: "#EEF2F7",
  menuEntryBackground: "#FFFFFF",
  menuEntryHover: "#F5F7FA",
  menuEntryLabel: "#435467",
  menuEntryBorder: "#EEF2F7",
  segmentSelected: "#435467",
  segmentUnselected: "#A9A4A4",
  scrollThumb: withOpacity("#828E9D", 0.5),
  divider: "#EEF2F7",
  hover: "#F5F7FA",
};

const DARK_COLORS: ComponentColors = {
  disabled: "#626B8D",
  checkBoxHover: "#3B3B3B",
  checkBoxBorder: withOpacity("#626B8D", 0.5),
  selectionCursor: "#FFFFFF",
  selection: "#3B3B3B",
  menuBackground: "#1A233B",
  menuBorder: "#151C31",
  menuEntryBackground: "#0F1224",
  menuEntryHover: "#151C31",
  menuEntryLabel: "#FFFFFF",
  menuEntryBorder: "#151C31",
  segmentSelected: "#FFFFFF",
  segmentUnselected: withOpacity("#FFFFFF", 0.4),
  scrollThumb: "#151C31",
  divider: "#626B8D",
  hover: "#151C31",
};

function buildTheme(scheme: ColorScheme, textColor: string, colors: ComponentColors): Theme {
  const text = textTheme(textColor);
  return createTheme({
    app: { scheme, text, colors },
    palette: {
      mode: scheme.brightness,
      primary: { main: scheme.primaryContainer, contrastText: scheme.onPrimaryContainer },
      secondary: { main: scheme.onSecondaryContainer },
      error: { main: scheme.error, contrastText: scheme.onError },
      background: { default: scheme.surface, paper: scheme.surface },
      text: { primary: textColor, secondary: scheme.outlineVariant ?? scheme.onBackground },
      divider: colors.divider,
      action: { hover: colors.hover, disabled: colors.disabled },
    },
    shape: { borderRadius: 4 },
    typography: {
      fontFamily: FONT_FAMILY,
      fontSize: 14,
      button: { textTransform: "none", fontWeight: 700, fontSize: 14 },
    },
    components: {
      MuiCssBaseline: {
        styleOverrides: {
          // Transparent: textures show through the page where it draws nothing;
          // screens paint their own surfaces.
          body: { backgroundColor: "transparent", color: textColor, fontFamily: FONT_FAMILY },
          "::selection": { backgroundColor: colors.selection },
          "*": {
            scrollbarColor: `${colors.scrollThumb} transparent`,
            caretColor: colors.selectionCursor,
          },
          // A dialog holds the focus for its keys; its buttons show the ring.
          "[data-dialog-keys]:focus": { outline: "none" },
        },
      },
      MuiButton: {
        defaultProps: { disableElevation: false },
        styleOverrides: {
          root: { borderRadius: 4, fontWeight: 700, fontSize: 14, textTransform: "none" },
          contained: {
            color: "#FFFFFF",
            // The whole button at half opacity, label too: over a light surface
            // that is the blue at 50 % under a white label; over a dark one a
            // blue background alone at 50 % still reads as pressable, the
            // dimmed label does not.
            "&.Mui-disabled": {
              color: "#FFFFFF",
              backgroundColor: "#0B6DD5",
              opacity: 0.5,
            },
          },
        },
      },
      MuiTooltip: {
        styleOverrides: {
          tooltip: {
            backgroundColor: withAlpha("#050E1F", 0x99),
            borderRadius: 4,
            fontFamily: FONT_FAMILY,
            fontSize: 12,
            fontWeight: 400,
            color: "#FFFFFF",
          },
        },
      },
      // Icon buttons draw no focus of their own (the ripple's pulse is
      // faint on the bars): a keyboard focus gets a ring.
      MuiIconButton: {
        styleOverrides: {
          root: {
            "&.Mui-focusVisible": {
              outline: `2px solid ${scheme.primaryContainer ?? scheme.primary}`,
              outlineOffset: 2,
              borderRadius: 4,
            },
          },
        },
      },
      MuiRadio: {
        styleOverrides: { root: { color: "#AFBAC8" } },
      },
      MuiDivider: { styleOverrides: { root: { borderColor: colors.divider } } },
      MuiMenu: {
        styleOverrides: {
          paper: {
            backgroundColor: colors.menuBackground,
            border: `1px solid ${colors.menuBorder}`,
            borderRadius: 4,
            boxShadow: `0 2px 2px ${MENU_SHADOW}`,
          },
        },
      },
      MuiMenuItem: {
        styleOverrides: {
          root: {
            fontSize: 10,
            minHeight: 27,
            minWidth: 27,
            color: colors.menuEntryLabel,
            backgroundColor: colors.menuEntryBackground,
            border: `0.5px solid ${colors.menuEntryBorder}`,
            "&:hover": { backgroundColor: colors.menuEntryHover },
            "&.Mui-disabled": { opacity: 0.5 },
          },
        },
      },
      MuiOutlinedInput: {
        styleOverrides: {
          root: {
            borderRadius: 4,
            "& .MuiOutlinedInput-notchedOutline": { borderColor: withOpacity("#BBC5D1", 0.7) },
            "&.Mui-focused .MuiOutlinedInput-notchedOutline": {
              borderColor: withOpacity("#BBC5D1", 0.7),
              borderWidth: 2,
            },
          },
        },
      },
      MuiFormHelperText: {
        styleOverrides: {
          root: { fontSize: 12, fontWeight: 400, "&.Mui-error": { color: "#F44336" } },
        },
      },
    },
  });
}

// The two themes; each call builds a new one.
export const ThemeProvider = {
  lightTheme: (): Theme => buildTheme(LIGHT_SCHEME, "#333E4A", LIGHT_COLORS),
  darkTheme: (): Theme => buildTheme(DARK_SCHEME, "#FFFFFF", DARK_COLORS),
};

// Whether the dark theme is in force: from the scheme, never from the mode.
export function isDark(theme: Theme): boolean {
  return theme.app.scheme.brightness === "dark";
}
