import { useTheme } from "@mui/material/styles";
import { useL10n } from "../l10n/app_localizations";
import { Typography, outlineVariant } from "../theme/style_helpers";

export const INFO_LABEL_WIDTH = 140;
export const INFO_VALUE_WIDTH = 235;

// One label and value row of an information list; what has not come yet
// shows as loading.
export function Info(props: { label?: string | null; value?: string | null; testKey?: string }) {
  const theme = useTheme();
  const l10n = useL10n();
  const text = (t: string | null | undefined) => t ?? l10n.session_loading;
  return (
    <div
      data-key={props.testKey}
      style={{ display: "flex", alignItems: "flex-start", gap: 8, marginBottom: 12 }}
    >
      <span
        data-key={props.testKey && props.testKey + "Label"}
        style={{
          ...Typography.bodySmall(theme, 12),
          color: outlineVariant(theme),
          width: INFO_LABEL_WIDTH,
          flex: "none",
          overflowWrap: "anywhere",
        }}
      >
        {text(props.label)}
      </span>
      <span
        data-key={props.testKey && props.testKey + "Value"}
        style={{
          ...Typography.labelMedium(theme, 12),
          width: INFO_VALUE_WIDTH,
          flex: "none",
          overflowWrap: "anywhere",
        }}
      >
        {text(props.value)}
      </span>
    </div>
  );
}
