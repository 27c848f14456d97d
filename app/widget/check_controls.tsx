import type { CSSProperties, ReactNode } from "react";
import Checkbox from "@mui/material/Checkbox";
import Radio from "@mui/material/Radio";
import { useTheme } from "@mui/material/styles";
import { isDark, withAlpha, SUCCESS_GREEN } from "../theme/theme_provider";
import { Typography, accent, disabledGrey, outlineVariant } from "../theme/style_helpers";
import { Clickable } from "./buttons";

interface Keyed {
  testKey?: string;
}

// A check box that shows its owner's value; three-state when it has none.
export function TolmarCheckbox(
  props: Keyed & {
    value: boolean | null;
    onChanged: (value: boolean) => void;
    disabled?: boolean;
    label?: string;
    scale?: number;
  },
) {
  const theme = useTheme();
  const c = theme.app.colors;
  const active = props.disabled ? outlineVariant(theme) : accent(theme);
  return (
    <Checkbox
      inputProps={{ "aria-label": props.label, ...({ "data-key": props.testKey } as object) }}
      checked={props.value === true}
      indeterminate={props.value === null}
      disabled={props.disabled}
      disableRipple
      // A click on an unset box reports false, never an absent value.
      onChange={() => {
        if (!props.disabled) props.onChanged(props.value === null ? false : !props.value);
      }}
      icon={<Box border={`1px solid ${c.checkBoxBorder}`} />}
      checkedIcon={<Box fill={active} mark="check" />}
      indeterminateIcon={<Box fill={active} mark="dash" />}
      sx={{
        padding: "6px",
        transform: props.scale && props.scale !== 1 ? `scale(${props.scale})` : undefined,
        "&:hover": { backgroundColor: c.checkBoxHover + "55" },
        borderRadius: "14px",
      }}
    />
  );
}

function Box(props: { fill?: string; border?: string; mark?: "check" | "dash"; size?: number }) {
  const size = props.size ?? 16;
  return (
    <span
      style={{
        width: size,
        height: size,
        borderRadius: 2,
        boxSizing: "border-box",
        background: props.fill ?? "transparent",
        border: props.border ?? "none",
        display: "inline-flex",
        alignItems: "center",
        justifyContent: "center",
      }}
    >
      {props.mark && (
        <svg width={size - 4} height={size - 4} viewBox="0 0 12 12" aria-hidden="true">
          <path
            d={props.mark === "check" ? "M2 6.5l2.5 2.5L10 3" : "M2.5 6h7"}
            stroke="#FFFFFF"
            strokeWidth={1.8}
            fill="none"
            strokeLinecap="round"
          />
        </svg>
      )}
    </span>
  );
}

export function CheckboxWithText(
  props: Keyed & {
    label: string;
    value: boolean | null;
    onChanged: (value: boolean) => void;
    disabled?: boolean;
    fontSize?: number;
    labelStyle?: CSSProperties;
    scale?: number;
  },
) {
  const theme = useTheme();
  const style = props.labelStyle ?? Typography.bodySmall(theme, props.fontSize ?? 14);
  const text = <span style={style}>{props.label}</span>;
  return (
    <div
      data-key={props.testKey}
      style={{ display: "flex", alignItems: "center", opacity: props.disabled ? 0.4 : 1 }}
    >
      <TolmarCheckbox
        value={props.value}
        onChanged={props.onChanged}
        disabled={props.disabled}
        label={props.label}
        scale={props.scale}
        testKey={props.testKey && props.testKey + "Checkbox"}
      />
      <span style={{ width: 8 - 6 }} />
      {props.disabled ? (
        text
      ) : (
        <Clickable
          style={{ flex: 1 }}
          onTap={() => props.onChanged(props.value === null ? false : !props.value)}
        >
          {text}
        </Clickable>
      )}
    </div>
  );
}

// The small check box of list entries.
export function CustomCheckbox(
  props: Keyed & { value: boolean; onChanged: (value: boolean) => void; label?: string },
) {
  const theme = useTheme();
  const surface = theme.app.scheme.surface;
  const size = 10;
  return (
    <Checkbox
      inputProps={{ "aria-label": props.label, ...({ "data-key": props.testKey } as object) }}
      checked={props.value}
      disableRipple
      onChange={() => props.onChanged(!props.value)}
      sx={{ padding: "4px" }}
      icon={<Box size={size} fill={surface} border={`1px solid ${outlineVariant(theme)}`} />}
      checkedIcon={
        <span style={{ display: "inline-flex", color: surface }}>
          <Box size={size} fill={accent(theme)} mark="check" />
        </span>
      }
    />
  );
}

export function CustomSwitchLayout({ value }: { value: boolean }) {
  const theme = useTheme();
  const off = isDark(theme) ? "#1F2841" : "#D0D9E4";
  return (
    <span
      style={{
        position: "relative",
        display: "inline-block",
        width: 32,
        height: 16,
        borderRadius: 14,
        background: value ? SUCCESS_GREEN : off,
        transition: "background 800ms",
      }}
    >
      <span
        style={{
          position: "absolute",
          top: 2,
          left: value ? 18 : 2,
          width: 12,
          height: 12,
          borderRadius: 8,
          background: theme.app.scheme.surface,
          transition: "left 800ms",
        }}
      />
    </span>
  );
}

export function CustomSwitch(
  props: Keyed & {
    value: boolean;
    onToggle: () => void;
    enabled?: boolean;
    label?: string;
    tooltip?: string;
  },
) {
  const enabled = props.enabled ?? true;
  return (
    <Clickable
      testKey={props.testKey}
      enabled={enabled}
      onTap={props.onToggle}
      label={props.label}
      tooltip={props.tooltip}
    >
      <span
        role="switch"
        aria-checked={props.value}
        style={{ display: "inline-flex", opacity: enabled ? 1 : 0.5 }}
      >
        <CustomSwitchLayout value={props.value} />
      </span>
    </Clickable>
  );
}

export function TolmarRadioListTile<T>(
  props: Keyed & {
    label: string;
    value: T;
    groupValue: T;
    onChanged?: (value: T) => void;
    maxWidth?: number;
  },
) {
  const theme = useTheme();
  const disabled = !props.onChanged;
  const selected = props.value === props.groupValue;
  const idle = isDark(theme) ? "#677FAD" : "#7B91AD";
  const fill = disabled ? disabledGrey(theme) : selected ? accent(theme) : idle;
  const text = Typography.bodySmall(theme);
  return (
    <label
      data-key={props.testKey}
      style={{
        display: "flex",
        alignItems: "center",
        width: "100%",
        maxWidth: props.maxWidth,
        cursor: disabled ? "default" : "pointer",
      }}
    >
      <Radio
        checked={selected}
        disabled={disabled}
        onChange={() => props.onChanged?.(props.value)}
        sx={{
          padding: "4px 8px 4px 0",
          color: fill,
          "&.Mui-checked": { color: fill },
          "&.Mui-disabled": { color: fill },
        }}
      />
      <span style={{ ...text, color: disabled ? disabledGrey(theme) : text.color }}>
        {props.label}
      </span>
    </label>
  );
}

export function TolmarListTile(
  props: Keyed & { onTap: () => void; selected: boolean; title: string; trailing?: ReactNode },
) {
  const theme = useTheme();
  const dark = isDark(theme);
  const hover = dark ? "#131834" : "rgba(249, 250, 252, 0.7)";
  const selectedBg = dark ? "#1D2346" : "#EDF6FF";
  return (
    <div
      role="option"
      aria-selected={props.selected}
      tabIndex={0}
      data-key={props.testKey}
      className="tolmar-list-tile"
      onClick={props.onTap}
      onKeyDown={(e) => {
        // A button in the trailing part answers its own keys.
        if (e.target !== e.currentTarget) return;
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          props.onTap();
        }
      }}
      style={{
        ...Typography.bodySmall(theme),
        color: theme.app.scheme.onSurface,
        display: "flex",
        alignItems: "center",
        minHeight: 34,
        padding: "0 16px",
        cursor: "pointer",
        background: props.selected ? selectedBg : undefined,
      }}
    >
      <style>{`.tolmar-list-tile[aria-selected="false"]:hover { background: ${hover}; }`}</style>
      <span style={{ flex: 1 }}>{props.title}</span>
      {props.trailing}
    </div>
  );
}

export function ImageSelectorOption(
  props: Keyed & {
    assetPath?: string;
    image?: ReactNode;
    onTap: () => void;
    selected: boolean;
    isVector?: boolean;
    label?: string;
  },
) {
  const theme = useTheme();
  const tint = theme.app.scheme.primaryFixed ?? theme.app.scheme.primary;
  let content: ReactNode = props.image;
  if (props.assetPath && props.isVector)
    content = (
      <span
        style={{
          width: 22,
          height: 22,
          background: tint,
          mask: `url(${props.assetPath}) center / contain no-repeat`,
        }}
      />
    );
  else if (props.assetPath)
    content = <img src={props.assetPath} alt="" style={{ maxHeight: 22, maxWidth: 44 }} />;
  return (
    <Clickable testKey={props.testKey} onTap={props.onTap} label={props.label}>
      <span
        aria-pressed={props.selected}
        style={{
          width: 44,
          height: 28,
          borderRadius: 4,
          overflow: "hidden",
          display: "inline-flex",
          alignItems: "center",
          justifyContent: "center",
          outline: props.selected ? `1px solid ${withAlpha("#288CF4", 0x33)}` : "none",
          outlineOffset: 0,
          background: theme.app.colors.hover,
        }}
      >
        {content}
      </span>
    </Clickable>
  );
}
