import type { ReactNode } from "react";
import { useTheme } from "@mui/material/styles";
import { outlineVariant } from "../theme/style_helpers";
import { Clickable } from "../widget/buttons";
import { ArrowDropDownIcon } from "../widget/icons";

export type ToolbarAxis = "horizontal" | "vertical";

export const TOOLBAR_ICON_SIZE = 18;

// The common button of the session toolbar: an 18 px picture, with a
// drop-down arrow after it along the toolbar's axis when it opens a menu.
export function ToolbarButton(props: {
  icon: (p: { size?: number; color?: string }) => ReactNode;
  tooltip: string;
  onTap: () => void;
  axis: ToolbarAxis;
  showDropDownArrow?: boolean;
  testKey?: string;
  pressed?: boolean;
}) {
  const theme = useTheme();
  const color = outlineVariant(theme);
  const Icon = props.icon;
  const vertical = props.axis === "vertical";
  return (
    <Clickable
      testKey={props.testKey}
      label={props.tooltip}
      tooltip={props.tooltip}
      tooltipDirection={vertical ? "up" : "down"}
      onTap={props.onTap}
      // The desktop keeps the keyboard: typing after a toolbar click goes on
      // reaching the server.
      keepFocus
      style={{
        flexDirection: vertical ? "column" : "row",
        alignItems: "center",
        justifyContent: "center",
        padding: 4,
        borderRadius: 4,
        color,
        background: props.pressed ? "rgba(127, 127, 127, 0.2)" : undefined,
      }}
    >
      <Icon size={TOOLBAR_ICON_SIZE} color={color} />
      {props.showDropDownArrow && <ArrowDropDownIcon size={TOOLBAR_ICON_SIZE} color={color} />}
    </Clickable>
  );
}
