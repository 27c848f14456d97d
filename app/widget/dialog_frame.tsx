import { useEffect, useId, useRef, useState, type CSSProperties, type ReactNode } from "react";
import Dialog from "@mui/material/Dialog";
import { useTheme, type Theme } from "@mui/material/styles";
import logoUrl from "../assets/icn_qtm_logo.svg";
import { useL10n } from "../l10n/app_localizations";
import { isDark } from "../theme/theme_provider";
import { Typography, getCustomDecoration, outlineVariant } from "../theme/style_helpers";
import { Clickable, LinkText } from "./buttons";
import { useDialogKeys, type DialogKeyActions } from "./dialog_keys";
import { TriangleIcon } from "./icons";

interface Keyed {
  testKey?: string;
}

export type Insets = CSSProperties["padding"];

// The background of the application's own dialogs.
export const dialogBackground = (t: Theme) => (isDark(t) ? "#10142B" : "#FFFFFF");

export function QtmLogo(props: { width?: number }) {
  const w = props.width ?? 16;
  return <img src={logoUrl} alt="" width={w} height={w} style={{ display: "block" }} />;
}

// The product's logo and name: reads the same in every language.
export function DialogTitleLine(props: { gap: number; size: number; id?: string }) {
  const theme = useTheme();
  const l10n = useL10n();
  return (
    <div style={{ display: "flex", alignItems: "center", gap: props.gap }}>
      <QtmLogo width={16} />
      <span id={props.id} data-key="dialogTitle" style={Typography.bodySmall(theme, props.size)}>
        {l10n.message_dialog_title}
      </span>
    </div>
  );
}

export interface TitledAlertProps extends Keyed {
  contentWidth?: number;
  content: ReactNode;
  actions?: ReactNode;
  titlePadding?: Insets;
  contentPadding?: Insets;
  actionsPadding?: Insets;
  // Enter and Escape of a dialog shown in this frame.
  keys?: DialogKeyActions;
}

// What the titled alert dialog draws, also for showing it in a page.
export function TolmarTitledAlertFrame(props: TitledAlertProps & { style?: CSSProperties }) {
  const theme = useTheme();
  const titleId = useId();
  const keys = useDialogKeys(props.keys ?? {});
  return (
    <div
      {...(props.keys && keys)}
      data-key={props.testKey}
      role="alertdialog"
      aria-labelledby={titleId}
      style={{
        background: dialogBackground(theme),
        borderRadius: 4,
        display: "inline-flex",
        flexDirection: "column",
        color: theme.app.text.bodySmall.color,
        ...props.style,
      }}
    >
      <div style={{ padding: props.titlePadding ?? "16px 20px 8px" }}>
        <DialogTitleLine gap={8} size={10} id={titleId} />
      </div>
      <div style={{ padding: props.contentPadding ?? "0 20px 12px" }}>
        <div style={{ width: props.contentWidth }}>{props.content}</div>
      </div>
      {props.actions && (
        <div
          style={{
            padding: props.actionsPadding ?? "0 20px 16px",
            display: "flex",
            justifyContent: "flex-end",
            gap: 8,
          }}
        >
          {props.actions}
        </div>
      )}
    </div>
  );
}

// The frame of the application's own alert dialogs, as a modal dialog.
export function TolmarTitledAlertDialog(
  props: TitledAlertProps & { open: boolean; onClose?: () => void },
) {
  return (
    <Dialog
      open={props.open}
      onClose={props.onClose}
      PaperProps={{ sx: { background: "transparent", boxShadow: 6, borderRadius: "4px" } }}
    >
      <TolmarTitledAlertFrame {...props} />
    </Dialog>
  );
}

export const DRAGGABLE_DIALOG_START = { x: 16, y: 16 };

// A dialog frame the user moves by dragging it; it keeps the last position
// while it is shown.
export function DraggableDialog(props: Keyed & { children?: ReactNode }) {
  const [at, setAt] = useState(DRAGGABLE_DIALOG_START);
  const stop = useRef<(() => void) | null>(null);
  useEffect(() => () => stop.current?.(), []);
  return (
    <div
      data-key={props.testKey}
      style={{ position: "absolute", left: at.x, top: at.y }}
      onMouseDown={(e) => {
        if (e.button !== 0) return;
        // Fields, buttons and what drags on its own keep their own pointer.
        const own = "input, textarea, button, [role=button], [data-own-drag]";
        if ((e.target as Element).closest(own)) return;
        let last = { x: e.clientX, y: e.clientY };
        const move = (m: MouseEvent) => {
          const dx = m.clientX - last.x;
          const dy = m.clientY - last.y;
          last = { x: m.clientX, y: m.clientY };
          setAt((p) => ({ x: p.x + dx, y: p.y + dy }));
        };
        const up = () => stop.current?.();
        stop.current?.();
        window.addEventListener("mousemove", move);
        window.addEventListener("mouseup", up);
        stop.current = () => {
          window.removeEventListener("mousemove", move);
          window.removeEventListener("mouseup", up);
          stop.current = null;
        };
      }}
    >
      {props.children}
    </div>
  );
}

// The standard bordered box.
export function TolmarDecoratedBox(
  props: Keyed & { margin?: Insets; children?: ReactNode; style?: CSSProperties },
) {
  const theme = useTheme();
  return (
    <div
      data-key={props.testKey}
      style={{ ...getCustomDecoration(theme), padding: props.margin, ...props.style }}
    >
      {props.children}
    </div>
  );
}

// A bordered box whose content folds away under its header; starts folded.
export function CollapsibleDecoratedBox(props: Keyed & { title: string; children?: ReactNode }) {
  const theme = useTheme();
  const [collapsed, setCollapsed] = useState(true);
  return (
    <TolmarDecoratedBox testKey={props.testKey}>
      <div style={{ display: "flex", flexDirection: "column", alignItems: "stretch" }}>
        <Clickable
          testKey={props.testKey && props.testKey + "Header"}
          onTap={() => setCollapsed(!collapsed)}
          style={{ userSelect: "none", alignItems: "center", padding: "8px 12px" }}
        >
          <span
            role="heading"
            aria-level={3}
            aria-expanded={!collapsed}
            style={{ ...Typography.labelSmall(theme, 13), flex: 1 }}
          >
            {props.title}
          </span>
          <span data-triangle={collapsed ? "down" : "up"} style={{ display: "inline-flex" }}>
            <TriangleIcon up={!collapsed} color={outlineVariant(theme)} />
          </span>
        </Clickable>
        {!collapsed && <div style={{ padding: "0 12px 8px" }}>{props.children}</div>}
      </div>
    </TolmarDecoratedBox>
  );
}

// A coloured notice with an optional icon and title above its body.
export function InfoRegion(
  props: Keyed & {
    maxWidth?: number;
    icon?: ReactNode;
    title?: string;
    body: ReactNode;
    backgroundColor: string;
  },
) {
  const theme = useTheme();
  return (
    <div
      data-key={props.testKey}
      style={{
        width: "100%",
        maxWidth: props.maxWidth,
        boxSizing: "border-box",
        background: props.backgroundColor,
        borderRadius: 4,
        padding: "10px 12px",
        display: "flex",
        flexDirection: "column",
        alignItems: "flex-start",
        gap: 6,
      }}
    >
      {props.title && (
        <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
          {props.icon}
          <span style={Typography.labelSmall(theme, 14)}>{props.title}</span>
        </div>
      )}
      {props.body}
    </div>
  );
}

// A tall card: a picture, a title, a description and a link.
export function InformationContainer(
  props: Keyed & {
    picture: ReactNode;
    title: string;
    description: string;
    linkLabel: string;
    linkAddress: string;
    onOpenLink?: (address: string) => boolean;
  },
) {
  const theme = useTheme();
  return (
    <div
      data-key={props.testKey}
      style={{
        ...getCustomDecoration(theme),
        height: 350,
        boxSizing: "border-box",
        padding: 16,
        display: "flex",
        flexDirection: "column",
        alignItems: "flex-start",
        justifyContent: "space-between",
        gap: 8,
      }}
    >
      <div
        style={{
          flex: 1,
          minHeight: 0,
          alignSelf: "stretch",
          display: "flex",
          alignItems: "center",
          justifyContent: "center",
        }}
      >
        {props.picture}
      </div>
      <span style={Typography.labelMedium(theme)}>{props.title}</span>
      <span style={Typography.headlineSmall(theme)}>{props.description}</span>
      <LinkText label={props.linkLabel} address={props.linkAddress} onOpen={props.onOpenLink} />
    </div>
  );
}
