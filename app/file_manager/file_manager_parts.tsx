import type { ReactNode } from "react";
import { useTheme, type Theme } from "@mui/material/styles";
import { useL10n } from "../l10n/app_localizations";
import { Typography, accent, disabledGrey, fade, outlineVariant } from "../theme/style_helpers";
import { isDark } from "../theme/theme_provider";
import { fileManagerDateFormat, formatBytesToString } from "../utils/format_utils";
import { Clickable } from "../widget/buttons";
import { FileIcon, FolderIcon } from "../widget/icons";
import { OverflowText } from "../widget/indicators";
import type { FileData } from "./file_manager_model";

// The pieces the panes, the footer and the drag ghost share: the entry
// row, its cells and column titles, and the icon button.

export const EXPLORER_WIDTH = 305;
export const PANE_UNIT = 73.75;

export type Icon = (p: { size?: number; color?: string }) => ReactNode;

export const extensionOf = (name: string) => {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot) : "";
};

export const selectedTint = (t: Theme) => fade(accent(t), isDark(t) ? 0.35 : 0.18);

export function FileManagerIconButton(props: {
  testKey?: string;
  icon: Icon;
  tooltip: string;
  onTap: () => void;
  enabled?: boolean;
  direction?: "up" | "down";
  size?: number;
}) {
  const theme = useTheme();
  const enabled = props.enabled ?? true;
  const Icon = props.icon;
  return (
    <Clickable
      testKey={props.testKey}
      label={props.tooltip}
      tooltip={props.tooltip}
      tooltipDirection={props.direction ?? "down"}
      enabled={enabled}
      onTap={props.onTap}
      style={{ padding: 4, opacity: enabled ? 1 : 0.4 }}
    >
      <Icon size={props.size ?? 16} color={enabled ? outlineVariant(theme) : disabledGrey(theme)} />
    </Clickable>
  );
}

export function FileExplorerCustomTitleStyle(props: { width: number; title: string }) {
  const theme = useTheme();
  return (
    <span
      style={{
        ...Typography.labelSmall(theme, 9),
        width: props.width,
        flex: "none",
        paddingLeft: 4,
        boxSizing: "border-box",
        whiteSpace: "nowrap",
        overflow: "hidden",
        textOverflow: "ellipsis",
        color: outlineVariant(theme),
      }}
    >
      {props.title}
    </span>
  );
}

// The column titles of a pane, or of the footer's lists.
export function FileExplorerSectionTitles(props: {
  unit: number;
  footer?: boolean;
  historyTab?: boolean;
}) {
  const l10n = useL10n();
  const u = props.unit;
  const footer = props.footer ?? false;
  return (
    <div style={{ display: "flex", padding: "4px 0" }}>
      <FileExplorerCustomTitleStyle width={footer ? u : 1.4 * u} title={l10n.file_manager_name} />
      <FileExplorerCustomTitleStyle width={footer ? u : 0.6 * u} title={l10n.file_manager_type} />
      <FileExplorerCustomTitleStyle width={u} title={l10n.file_manager_size} />
      {footer && props.historyTab && (
        <FileExplorerCustomTitleStyle width={u} title={l10n.file_manager_timestamp} />
      )}
      <FileExplorerCustomTitleStyle
        width={u}
        title={footer ? l10n.file_manager_status : l10n.file_manager_modified}
      />
    </div>
  );
}

// One cell of a row: an optional symbol and a one-line text (or the field
// that renames the entry).
export function FileDetailsTextStyle(props: {
  testKey?: string;
  width: number;
  icon?: ReactNode;
  text?: string;
  field?: ReactNode;
}) {
  const theme = useTheme();
  return (
    <div
      style={{
        width: props.width,
        flex: "none",
        display: "flex",
        alignItems: "center",
        minWidth: 0,
        paddingLeft: props.icon ? 4 : 4,
        boxSizing: "border-box",
      }}
    >
      {props.icon && <span style={{ display: "inline-flex", marginRight: 8 }}>{props.icon}</span>}
      {props.field ?? (
        <OverflowText
          testKey={props.testKey}
          text={props.text ?? ""}
          style={Typography.labelSmall(theme, 10)}
          flexible
        />
      )}
    </div>
  );
}

export const entryIcon = (f: FileData, theme: Theme, size = 10) =>
  f.isDirectory ? (
    <FolderIcon size={size} color={accent(theme)} />
  ) : (
    <FileIcon size={size} color={outlineVariant(theme)} />
  );

// A row of an entry: name, type, size, date (the pane form), or name,
// type and size with more columns after it (the footer's lists).
export function FileDetails(props: {
  file: FileData;
  unit: number;
  selected?: boolean;
  pane?: boolean;
  renameField?: ReactNode;
  nameKey?: string;
  children?: ReactNode;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const f = props.file;
  const u = props.unit;
  const pane = props.pane ?? false;
  const size = pane && f.isDirectory ? "" : formatBytesToString(l10n, f.size);
  return (
    <div
      style={{
        display: "flex",
        alignItems: "center",
        minHeight: 24,
        borderRadius: 3,
        background: props.selected ? selectedTint(theme) : undefined,
      }}
    >
      <FileDetailsTextStyle
        testKey={props.nameKey}
        width={pane ? 1.4 * u : u}
        icon={entryIcon(f, theme)}
        text={f.name}
        field={props.renameField}
      />
      <FileDetailsTextStyle width={pane ? 0.6 * u : u} text={extensionOf(f.name)} />
      <FileDetailsTextStyle width={u} text={size} />
      {pane ? (
        <FileDetailsTextStyle width={u} text={fileManagerDateFormat().format(f.time)} />
      ) : (
        props.children
      )}
    </div>
  );
}
