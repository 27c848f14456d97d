import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import Button from "@mui/material/Button";
import IconButton from "@mui/material/IconButton";
import Tooltip from "@mui/material/Tooltip";
import { useTheme, type SxProps, type Theme } from "@mui/material/styles";
import { Typography, accent, disabledGrey, fade, outlineVariant } from "../theme/style_helpers";
import { CheckIcon, CopyIcon } from "./icons";

export type TooltipDirection = "up" | "down";

interface Keyed {
  testKey?: string;
}

// A control's tooltip. Pressing the control (a click, Enter or Space) hides
// it until the pointer or the focus leaves: what the press opens, a menu
// most often, sits lower than tooltips and would be covered.
export function CustomTooltip(props: {
  message: string;
  direction?: TooltipDirection;
  children: ReactNode;
}) {
  const [open, setOpen] = useState(false);
  const [pressed, setPressed] = useState(false);
  if (!props.message) return <>{props.children}</>;
  const leave = () => {
    setPressed(false);
    setOpen(false);
  };
  return (
    <Tooltip
      title={props.message}
      placement={props.direction === "down" ? "bottom" : "top"}
      open={open && !pressed}
      onOpen={() => setOpen(true)}
      onClose={() => setOpen(false)}
    >
      <span
        style={{ display: "inline-flex" }}
        onClickCapture={() => setPressed(true)}
        onKeyDownCapture={(e) => {
          if (e.key === "Enter" || e.key === " ") setPressed(true);
        }}
        onMouseLeave={leave}
        onBlur={leave}
      >
        {props.children}
      </span>
    </Tooltip>
  );
}

// Any content as a click target; Enter and Space act as a click for
// keyboard users.
export function Clickable(
  props: Keyed & {
    onTap?: () => void;
    onEnter?: () => void;
    onExit?: () => void;
    enabled?: boolean;
    tooltip?: string;
    tooltipDirection?: TooltipDirection;
    style?: CSSProperties;
    label?: string;
    children?: ReactNode;
    // A click leaves the keyboard focus where it was (the keyboard still
    // reaches the control by Tab).
    keepFocus?: boolean;
  },
) {
  const enabled = props.enabled ?? true;
  const tap = () => {
    if (enabled) props.onTap?.();
  };
  return (
    <CustomTooltip message={props.tooltip ?? ""} direction={props.tooltipDirection}>
      <span
        role="button"
        aria-label={props.label}
        aria-disabled={!enabled}
        tabIndex={enabled ? 0 : -1}
        data-key={props.testKey}
        style={{ cursor: enabled ? "pointer" : "default", display: "inline-flex", ...props.style }}
        onClick={tap}
        onMouseDown={props.keepFocus ? (e) => e.preventDefault() : undefined}
        onKeyDown={(e) => {
          // Keys typed in a field inside (a folder's name) stay the field's.
          if (e.target !== e.currentTarget) return;
          if (e.key === "Enter" || e.key === " ") {
            e.preventDefault();
            tap();
          }
        }}
        onPointerEnter={props.onEnter}
        onPointerLeave={props.onExit}
      >
        {props.children}
      </span>
    </CustomTooltip>
  );
}

export function PrimaryButton(
  props: Keyed & {
    onPressed: () => void;
    label: string;
    tooltip?: string;
    tooltipDirection?: TooltipDirection;
    fontSize?: number;
    enabled?: boolean;
    width?: number;
    // The width it keeps at least, growing with a longer label.
    minWidth?: number;
    height?: number;
    backgroundColor?: string;
    // Narrow padding, one line: for a label in a small fixed width.
    compact?: boolean;
  },
) {
  const theme = useTheme();
  const enabled = props.enabled ?? true;
  const bg = props.backgroundColor;
  return (
    <CustomTooltip message={props.tooltip ?? ""} direction={props.tooltipDirection}>
      <Button
        variant="contained"
        data-key={props.testKey}
        disabled={!enabled}
        onClick={props.onPressed}
        sx={{
          ...Typography.labelLarge(theme, props.fontSize ?? 14),
          color: "#FFFFFF",
          width: props.width,
          height: props.height,
          ...(props.compact ? { px: 1, minWidth: 0, whiteSpace: "nowrap" } : {}),
          ...(props.minWidth !== undefined ? { minWidth: props.minWidth } : {}),
          ...(bg
            ? {
                backgroundColor: bg,
                "&:hover": { backgroundColor: bg },
                // The theme's disabled look halves it, label and all.
                "&.Mui-disabled": { backgroundColor: bg },
              }
            : {}),
        }}
      >
        {props.label}
      </Button>
    </CustomTooltip>
  );
}

// The text button every quieter kind of button is drawn with.
function TextButton(props: Keyed & { label: string; onPressed?: () => void; sx: SxProps<Theme> }) {
  return (
    <Button
      variant="text"
      data-key={props.testKey}
      disabled={!props.onPressed}
      onClick={props.onPressed}
      sx={props.sx}
    >
      {props.label}
    </Button>
  );
}

export function SecondaryButton(
  props: Keyed & { onPressed: () => void; label: string; fontSize?: number },
) {
  const theme = useTheme();
  return (
    <TextButton
      {...props}
      sx={{ ...Typography.labelLarge(theme, props.fontSize ?? 14), color: accent(theme) }}
    />
  );
}

export function AlternativeButton(
  props: Keyed & {
    onPressed?: () => void;
    label: string;
    fontSize?: number;
    width?: number;
    height?: number;
  },
) {
  const theme = useTheme();
  const background = fade(accent(theme), 0.1);
  return (
    <TextButton
      {...props}
      sx={{
        ...Typography.labelLarge(theme, props.fontSize ?? 14),
        color: accent(theme),
        backgroundColor: background,
        width: props.width,
        height: props.height,
        "&:hover": { backgroundColor: fade(accent(theme), 0.18) },
        "&.Mui-disabled": { color: disabledGrey(theme), backgroundColor: background },
      }}
    />
  );
}

export function CancelButton(props: Keyed & { onPressed: () => void; label: string }) {
  const theme = useTheme();
  return (
    <TextButton {...props} sx={{ color: outlineVariant(theme), backgroundColor: "transparent" }} />
  );
}

export function ActionButton(
  props: Keyed & { label: string; onPressed: () => void; color: string; backgroundColor: string },
) {
  const theme = useTheme();
  return (
    <TextButton
      {...props}
      sx={{
        ...Typography.labelLarge(theme, 12),
        color: props.color,
        backgroundColor: props.backgroundColor,
        minWidth: 80,
        "&:hover": { backgroundColor: props.backgroundColor, filter: "brightness(0.95)" },
      }}
    />
  );
}

export const COPIED_MS = 2000;

// Copies its text and shows a check mark for a while.
export function CopyIconButton(
  props: Keyed & {
    text: string;
    iconSize?: number;
    tooltip: string;
    writeClipboard?: (text: string) => Promise<void>;
  },
) {
  const theme = useTheme();
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const busy = useRef(false);
  const press = async () => {
    // A second press while the first copies or shows its check mark does nothing.
    if (busy.current) return;
    busy.current = true;
    const write =
      props.writeClipboard ??
      ((t: string) => navigator.clipboard?.writeText(t) ?? Promise.resolve());
    try {
      await write(props.text);
    } catch {
      busy.current = false;
      return; // nothing copied, nothing confirmed
    }
    setCopied(true);
    timer.current = setTimeout(() => {
      busy.current = false;
      setCopied(false);
    }, COPIED_MS);
  };
  const size = props.iconSize ?? 16;
  return (
    <CustomTooltip message={props.tooltip}>
      <IconButton
        data-key={props.testKey}
        aria-label={props.tooltip}
        disabled={copied}
        onClick={() => void press()}
        sx={{ color: accent(theme), "&.Mui-disabled": { color: accent(theme) } }}
      >
        <span style={{ transition: "opacity 300ms", display: "inline-flex" }}>
          {copied ? <CheckIcon size={size} /> : <CopyIcon size={size} />}
        </span>
      </IconButton>
    </CustomTooltip>
  );
}

// A link opened by the system's browser through the owner's callback.
export function LinkText(
  props: Keyed & { label: string; address: string; onOpen?: (address: string) => boolean },
) {
  const theme = useTheme();
  const open = () => {
    const opened = props.onOpen
      ? props.onOpen(props.address)
      : window.open(props.address, "_blank") !== null;
    if (!opened) throw new Error(`Could not launch ${props.address}`);
  };
  return (
    <Clickable testKey={props.testKey} onTap={open} label={props.label}>
      <span style={{ ...Typography.titleSmall(theme, 12), color: accent(theme) }}>
        {props.label}
      </span>
    </Clickable>
  );
}
