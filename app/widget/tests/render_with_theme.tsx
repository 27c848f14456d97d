import type { ReactElement } from "react";
import { render } from "@testing-library/react";
import { ThemeProvider as MuiThemeProvider } from "@mui/material/styles";
import { ThemeProvider } from "../../theme/theme_provider";

// Renders a control inside the light or the dark theme.
export function renderThemed(ui: ReactElement, dark = false) {
  const theme = dark ? ThemeProvider.darkTheme() : ThemeProvider.lightTheme();
  return render(<MuiThemeProvider theme={theme}>{ui}</MuiThemeProvider>);
}
