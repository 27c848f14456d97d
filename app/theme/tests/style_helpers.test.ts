import { describe, expect, it } from "vitest";
import { ThemeProvider, isDark } from "../theme_provider";
import { CustomColors, Typography, getCustomDecoration, getSvg } from "../style_helpers";

const light = ThemeProvider.lightTheme();
const dark = ThemeProvider.darkTheme();

describe("themes", () => {
  it("tells dark from light by the scheme's brightness", () => {
    expect([isDark(light), isDark(dark)]).toEqual([false, true]);
    expect(getSvg(dark, "logo")).toBe("assets/logo_dark.svg");
    expect(getSvg(light, "logo")).toBe("assets/logo.svg");
  });

  it("builds a new theme on each call", () => {
    expect(ThemeProvider.lightTheme()).not.toBe(light);
  });

  it("gives text roles their size unless one is asked for", () => {
    expect(Typography.bodySmall(light)).toMatchObject({ fontSize: 14, fontWeight: 400 });
    expect(Typography.bodySmall(light, 10)).toMatchObject({ fontSize: 10, fontWeight: 400 });
    expect(Typography.headlineMedium(light).fontSize).toBe(18);
    expect(Typography.labelLarge(dark).color).toBe("#FFFFFF");
    expect(Typography.labelLarge(light).color).toBe("#333E4A");
  });

  it.each([
    [light, "#EDF6FF", "#828E9D"],
    [dark, "#1E2A4C", "#626B8D"],
  ])("picks the extra colours of the theme", (theme, info, unknown) => {
    expect(CustomColors.infoSectionBg(theme)).toBe(info);
    expect(CustomColors.presenceIndicatorColor(theme, "unknown")).toBe(unknown);
    expect(CustomColors.presenceIndicatorColor(theme, "connected")).toBe("#38C79C");
  });

  it("draws the standard box", () => {
    expect(getCustomDecoration(light)).toEqual({
      backgroundColor: "#FFFFFF",
      border: "1px solid #EEF2F7",
      borderRadius: 4,
    });
    const box = getCustomDecoration(dark, { selected: true, withShadow: true, bgColor: "red" });
    expect(box).toMatchObject({ backgroundColor: "red", border: "1px solid #626B8D" });
    expect(box.boxShadow).toContain("0 -3px 2px 2px #04071A");
  });
});
