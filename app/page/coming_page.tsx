import { useTheme } from "@mui/material/styles";
import { useL10n } from "../l10n/app_localizations";
import { Typography, outlineVariant } from "../theme/style_helpers";

// Stands for a page whose screens come with their own subsystem.
export function ComingPage({ testKey, title }: { testKey: string; title: string }) {
  const theme = useTheme();
  const l10n = useL10n();
  return (
    <div data-key={testKey} style={{ padding: "8px 24px" }}>
      <div style={{ ...Typography.headlineLarge(theme) }}>{title}</div>
      <div
        style={{ ...Typography.headlineSmall(theme), color: outlineVariant(theme), marginTop: 8 }}
      >
        {l10n.home_page_coming}
      </div>
    </div>
  );
}
