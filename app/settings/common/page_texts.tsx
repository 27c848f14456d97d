import { useTheme } from "@mui/material/styles";
import { Typography } from "../../theme/style_helpers";

// A section heading of a settings page.
export function Heading(props: { text: string; testKey?: string }) {
  const theme = useTheme();
  return (
    <h2
      data-key={props.testKey}
      style={{ ...Typography.titleSmall(theme, 16), fontWeight: 600, margin: "8px 0 0" }}
    >
      {props.text}
    </h2>
  );
}

// A paragraph of a settings page; line breaks in the text are kept.
export function Text(props: { text: string; testKey?: string; width?: number }) {
  const theme = useTheme();
  return (
    <span
      data-key={props.testKey}
      style={{ ...Typography.bodySmall(theme, 14), whiteSpace: "pre-wrap", maxWidth: props.width }}
    >
      {props.text}
    </span>
  );
}
