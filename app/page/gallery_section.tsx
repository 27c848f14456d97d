import type { CSSProperties, ReactNode } from "react";
import { useTheme } from "@mui/material/styles";
import { Typography, getCustomDecoration } from "../theme/style_helpers";

// One titled group of the test pages' controls.
export function Section(props: {
  title: string;
  children: ReactNode;
  style?: CSSProperties;
  titleSize?: number;
}) {
  const theme = useTheme();
  return (
    <section
      style={{
        ...getCustomDecoration(theme),
        padding: "8px 12px",
        marginBottom: 8,
        ...props.style,
      }}
    >
      <h2 style={{ ...Typography.labelMedium(theme, props.titleSize), margin: "0 0 6px" }}>
        {props.title}
      </h2>
      <div style={{ display: "flex", flexWrap: "wrap", alignItems: "center", gap: 12 }}>
        {props.children}
      </div>
    </section>
  );
}
