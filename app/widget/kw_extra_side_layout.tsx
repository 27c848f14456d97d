import { useEffect, useRef, useState, type ReactNode } from "react";
import IconButton from "@mui/material/IconButton";
import InputBase from "@mui/material/InputBase";
import { useTheme } from "@mui/material/styles";
import { AppEngine } from "../app_engine";
import { useL10n } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { AppNavigationViewModel } from "../navigation/app_navigation_view_model";
import { SideBarViewModel } from "../navigation/side_bar_view_model";
import { Typography, outline, outlineVariant } from "../theme/style_helpers";
import { DANGER_RED } from "../theme/theme_provider";
import { Clickable } from "./buttons";
import { ArrowBackIcon } from "./icons";
import { TOLMARSearchBar } from "./text_fields";

export const KW_EXTRA_SIDE_BAR_KEY = "kwExtraSideBar";
export const KW_EXTRA_MIN_WIDTH = 200;

export const kwExtraMaxWidth = (sideBarCollapsed: boolean) => (sideBarCollapsed ? 750 : 550);

export function clampKwExtraWidth(width: number, sideBarCollapsed: boolean): number {
  return Math.round(
    Math.min(kwExtraMaxWidth(sideBarCollapsed), Math.max(KW_EXTRA_MIN_WIDTH, width)),
  );
}

// A favourite folder's name: not blank, no slash.
export const isValidFolderName = (text: string) => text.trim() !== "" && !text.includes("/");

// The frame of the Keepway page's extra panels: a column the user widens
// by dragging its right edge, with a title that closes it and a team search.
export function KWExtraSideLayout(props: {
  title: string;
  body: ReactNode;
  footer?: ReactNode;
  searchText: string;
  onSearchText: (text: string) => void;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const nav = useProvided(AppNavigationViewModel);
  const sideBar = useProvided(SideBarViewModel);
  const engine = useProvided(AppEngine);
  const [width, setWidth] = useState(KW_EXTRA_MIN_WIDTH);
  useEffect(() => {
    let live = true;
    void engine.preferences.getInt(KW_EXTRA_SIDE_BAR_KEY).then((w) => {
      if (live && w !== null) setWidth(w);
    });
    return () => {
      live = false;
    };
  }, [engine]);
  const shown = clampKwExtraWidth(width, sideBar.collapsed);
  const drag = useRef<{ x: number; w: number } | null>(null);
  const close = () => nav.closeKwExtraPage();
  return (
    <aside
      data-key="kwExtraSide"
      style={{
        width: shown,
        flex: "none",
        position: "relative",
        display: "flex",
        flexDirection: "column",
        padding: "12px 12px 0",
        boxSizing: "border-box",
        borderRight: `1px solid ${outline(theme)}`,
      }}
    >
      <div style={{ display: "flex", alignItems: "center", gap: 4, marginBottom: 8 }}>
        <IconButton
          data-key="kwExtraSideBack"
          aria-label={l10n.btn_back}
          size="small"
          onClick={close}
        >
          <ArrowBackIcon size={16} color={outlineVariant(theme)} />
        </IconButton>
        <Clickable testKey="kwExtraSideTitle" label={props.title} onTap={close}>
          <span style={{ ...Typography.labelSmall(theme) }}>{props.title}</span>
        </Clickable>
      </div>
      <TOLMARSearchBar
        testKey="teamSearchBar"
        width={shown - 24}
        value={props.searchText}
        onChange={props.onSearchText}
        hintText={l10n.kw_device_search_teams}
      />
      <div style={{ height: 13 }} />
      <div style={{ flex: 1, overflow: "auto" }}>{props.body}</div>
      {props.footer && <div style={{ alignSelf: "center" }}>{props.footer}</div>}
      <div
        data-key="kwExtraSideResize"
        style={{
          position: "absolute",
          top: 0,
          right: -3,
          width: 6,
          height: "100%",
          cursor: "col-resize",
        }}
        onPointerDown={(e) => {
          drag.current = { x: e.clientX, w: shown };
          (e.target as Element).setPointerCapture?.(e.pointerId);
        }}
        onPointerMove={(e) => {
          if (drag.current)
            setWidth(
              clampKwExtraWidth(drag.current.w + e.clientX - drag.current.x, sideBar.collapsed),
            );
        }}
        onPointerUp={() => {
          if (!drag.current) return;
          drag.current = null;
          void engine.preferences.setInt(KW_EXTRA_SIDE_BAR_KEY, shown);
        }}
      />
    </aside>
  );
}

// The inline field that names a new favourite folder or renames one.
export function ExtraSideItemTextField(props: {
  initialText?: string;
  onCancel: () => void;
  onSubmit: (text: string) => void;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const [text, setText] = useState(props.initialText ?? "");
  const [invalid, setInvalid] = useState(false);
  const input = useRef<HTMLInputElement | null>(null);
  const color = invalid ? DANGER_RED : outline(theme);
  return (
    <span style={{ display: "inline-flex", flexDirection: "column" }}>
      {invalid && (
        <span style={{ ...Typography.labelSmall(theme, 10), color: DANGER_RED }}>
          {l10n.side_bar_favorites_text_field_invalid}
        </span>
      )}
      <InputBase
        autoFocus
        inputRef={input}
        value={text}
        placeholder={l10n.name_label}
        onChange={(e) => {
          setText(e.target.value);
          setInvalid(!isValidFolderName(e.target.value));
        }}
        onBlur={props.onCancel}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            input.current?.blur();
            return;
          }
          if (e.key !== "Enter") return;
          e.preventDefault();
          const valid = isValidFolderName(text);
          setInvalid(!valid);
          if (valid) props.onSubmit(text);
        }}
        inputProps={{ "aria-label": l10n.name_label, "aria-invalid": invalid }}
        style={{
          ...Typography.headlineSmall(theme),
          maxWidth: 100,
          height: 25,
          padding: "0 4px",
          border: `1px solid ${color}`,
          borderRadius: 4,
          caretColor: invalid ? DANGER_RED : outlineVariant(theme),
        }}
      />
    </span>
  );
}
