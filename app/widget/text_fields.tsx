import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import InputBase from "@mui/material/InputBase";
import { useTheme } from "@mui/material/styles";
import { ACCENT_BLUE } from "../theme/theme_provider";
import { Typography, accent, disabledGrey, outline, outlineVariant } from "../theme/style_helpers";
import { useL10n } from "../l10n/app_localizations";
import { Clickable } from "./buttons";
import { ClearIcon, PencilIcon, SearchIcon } from "./icons";
import { useRightClickMenu, type RightClickMenuEntry } from "./selection";

export interface TOLMARTextFieldProps {
  testKey?: string;
  value: string;
  onChange?: (text: string) => void;
  onSubmitted?: (text: string) => void;
  onFocus?: () => void;
  onBlur?: () => void;
  onKeyDown?: (e: React.KeyboardEvent) => void;
  placeholder?: string;
  // The hint's own colour, at full strength; else the text's, faded.
  placeholderColor?: string;
  obscureText?: boolean;
  enabled?: boolean;
  readOnly?: boolean;
  autoFocus?: boolean;
  maxLength?: number;
  style?: CSSProperties;
  inputStyle?: CSSProperties;
  startAdornment?: ReactNode;
  endAdornment?: ReactNode;
  inputRef?: React.Ref<HTMLInputElement>;
  rightClickEntries?: readonly RightClickMenuEntry[];
  label?: string;
  // More attributes of the inner input (autocomplete, inputmode, data-*).
  inputAttributes?: Record<string, unknown>;
}

// Every text entry of the interface: a predictable test key on the inner
// field and an optional right-click menu of the owner's entries.
export function TOLMARTextField(props: TOLMARTextFieldProps) {
  const { onContextMenu, menu } = useRightClickMenu(props.rightClickEntries);
  return (
    <>
      <InputBase
        value={props.value}
        type={props.obscureText ? "password" : "text"}
        placeholder={props.placeholder}
        disabled={props.enabled === false}
        readOnly={props.readOnly}
        autoFocus={props.autoFocus}
        inputRef={props.inputRef}
        startAdornment={props.startAdornment}
        endAdornment={props.endAdornment}
        onFocus={props.onFocus}
        onBlur={props.onBlur}
        style={props.style}
        sx={
          props.placeholderColor
            ? { "& input::placeholder": { color: props.placeholderColor, opacity: 1 } }
            : undefined
        }
        onContextMenu={onContextMenu}
        inputProps={{
          maxLength: props.maxLength,
          "aria-label": props.label ?? props.placeholder,
          style: props.inputStyle,
          spellCheck: !props.obscureText,
          autoCorrect: props.obscureText ? "off" : "on",
          ...props.inputAttributes,
          ...({ "data-key": props.testKey ? props.testKey + "TextField" : undefined } as object),
        }}
        onChange={(e) => props.onChange?.(e.target.value)}
        onKeyDown={(e) => {
          props.onKeyDown?.(e);
          if (e.key === "Enter" && !e.defaultPrevented)
            props.onSubmitted?.((e.target as HTMLInputElement).value);
        }}
      />
      {menu}
    </>
  );
}

// The plain input box of settings pages and dialogs.
export function InputTextField(props: {
  testKey?: string;
  text: string;
  enabled?: boolean;
  errorText?: string;
  fontSize?: number;
  height?: number;
  hintText?: string;
  maxWidth?: number;
  obscureText?: boolean;
  // Whatever else is typed or pasted is dropped.
  digitsOnly?: boolean;
  onChanged?: (text: string) => void;
  onFocusLost?: (text: string) => void;
  onSubmitted?: (text: string) => void;
  suffix?: ReactNode;
  label?: string;
}) {
  const theme = useTheme();
  const [text, setText] = useState(props.text);
  const [focused, setFocused] = useState(false);
  // The owner's text shows unless the user is typing.
  const [owners, setOwners] = useState(props.text);
  if (owners !== props.text) {
    setOwners(props.text);
    if (!focused) setText(props.text);
  }
  const enabled = props.enabled ?? true;
  const height = props.height ?? 36;
  const error = props.errorText;
  const textStyle = Typography.bodySmall(theme, props.fontSize ?? 14);
  return (
    <div
      data-key={props.testKey && props.testKey + "Box"}
      style={{
        width: "100%",
        maxWidth: props.maxWidth,
        height: error ? height + 20 : height,
        boxSizing: "border-box",
      }}
    >
      <TOLMARTextField
        testKey={props.testKey}
        label={props.label}
        value={text}
        enabled={enabled}
        obscureText={props.obscureText}
        placeholder={props.hintText}
        endAdornment={props.suffix}
        onChange={(typed) => {
          const t = props.digitsOnly ? typed.replace(/[^0-9]/g, "") : typed;
          setText(t);
          props.onChanged?.(t);
        }}
        onSubmitted={props.onSubmitted}
        onFocus={() => setFocused(true)}
        onBlur={() => {
          setFocused(false);
          props.onFocusLost?.(text);
        }}
        style={{
          width: "100%",
          height,
          padding: "0 10px",
          borderRadius: 4,
          border: `1px solid ${error ? "#F44336" : focused ? outlineVariant(theme) : outline(theme)}`,
          ...textStyle,
          color: enabled ? textStyle.color : disabledGrey(theme),
        }}
        inputStyle={{ padding: 0, color: enabled ? textStyle.color : disabledGrey(theme) }}
      />
      {error && (
        <div
          role="alert"
          style={{ ...Typography.headlineSmall(theme), color: "#F44336", marginTop: 2 }}
        >
          {error}
        </div>
      )}
    </div>
  );
}

// A label renamed in place: the pencil opens a field; Enter or leaving the
// field reports the text; Escape leaves it unchanged.
export function EditableLabel(props: {
  testKey?: string;
  hintText: string;
  onChanged: (text: string) => void;
  labelText: string;
}) {
  const theme = useTheme();
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(props.labelText);
  const input = useRef<HTMLInputElement>(null);
  const row = useRef<HTMLDivElement>(null);
  const cancelled = useRef(false);
  useEffect(() => {
    if (editing) input.current?.focus();
  }, [editing]);
  // The keyboard stays within the dialog when the field goes (Enter,
  // Escape), whose Escape then still closes it: a blur alone left the focus
  // nowhere. Its root, not this row: a committed text may make the row anew.
  const leave = () => {
    const stay = row.current?.closest<HTMLElement>("[data-dialog-keys]") ?? row.current;
    input.current?.blur();
    stay?.focus();
  };
  const style = Typography.labelSmall(theme);
  const finish = () => {
    setEditing(false);
    if (cancelled.current) {
      cancelled.current = false;
      setText(props.labelText);
      return;
    }
    props.onChanged(text);
  };
  return (
    <div
      ref={row}
      tabIndex={-1}
      data-key={props.testKey}
      style={{ display: "flex", alignItems: "center", gap: 4, outline: "none" }}
    >
      {editing ? (
        <TOLMARTextField
          testKey={props.testKey}
          value={text}
          inputRef={input}
          placeholder={props.hintText}
          onChange={setText}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              leave();
            } else if (e.key === "Escape") {
              // The edit's own way out, not the dialog's.
              e.preventDefault();
              cancelled.current = true;
              leave();
            }
          }}
          onBlur={finish}
          style={{ flex: 1, ...style }}
          inputStyle={{ textAlign: "end", padding: 0 }}
        />
      ) : (
        <span style={{ ...style, flex: 1, textAlign: "right" }}>{props.labelText}</span>
      )}
      <Clickable
        testKey={props.testKey && props.testKey + "Pencil"}
        label={props.hintText}
        onTap={() => {
          setText(props.labelText);
          setEditing(true);
        }}
      >
        <PencilIcon size={16} color={ACCENT_BLUE} />
      </Clickable>
    </div>
  );
}

// The filled search box of the app bar and the search overlays.
export function TOLMARSearchBar(props: {
  testKey?: string;
  value: string;
  onChange: (text: string) => void;
  hintText: string;
  width: number;
  onEditingComplete?: () => void;
  // After Escape has emptied the field.
  onEscape?: () => void;
  showClear?: boolean;
  clearLabel?: string;
  inputRef?: React.Ref<HTMLInputElement>;
}) {
  const l10n = useL10n();
  const theme = useTheme();
  const dim = outlineVariant(theme);
  // What the user typed reads like any field's text; only the hint is pale.
  const text = Typography.headlineSmall(theme);
  return (
    <div data-key={props.testKey} style={{ width: props.width }}>
      <TOLMARTextField
        testKey={props.testKey && props.testKey + "TOLMARTextField"}
        value={props.value}
        inputRef={props.inputRef}
        placeholder={props.hintText}
        placeholderColor={dim}
        onChange={props.onChange}
        onSubmitted={() => props.onEditingComplete?.()}
        onKeyDown={(e) => {
          if (e.key !== "Escape") return;
          if (props.value) props.onChange("");
          props.onEscape?.();
        }}
        startAdornment={
          <span style={{ display: "inline-flex", marginRight: 6, color: dim }}>
            <SearchIcon size={16} />
          </span>
        }
        endAdornment={
          props.showClear && props.value ? (
            <Clickable
              testKey={props.testKey && props.testKey + "Clear"}
              label={props.clearLabel ?? l10n.btn_clear}
              onTap={() => props.onChange("")}
            >
              <span style={{ display: "inline-flex", color: dim }}>
                <ClearIcon size={16} />
              </span>
            </Clickable>
          ) : null
        }
        style={{
          width: "100%",
          height: 32,
          padding: "0 8px",
          borderRadius: 4,
          background: theme.app.scheme.secondary,
          ...text,
        }}
        inputStyle={{ padding: 0, caretColor: accent(theme), color: text.color }}
      />
    </div>
  );
}
