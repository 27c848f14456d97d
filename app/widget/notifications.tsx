import { useEffect, useRef, useState } from "react";
import Popover from "@mui/material/Popover";
import Divider from "@mui/material/Divider";
import { useTheme, type Theme } from "@mui/material/styles";
import { useL10n, type AppLocalizations } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import {
  NotificationsModel,
  type Event,
  type Recovery,
  type Severity,
} from "../model/notifications_model";
import {
  Typography,
  accent,
  fade,
  getCustomDecoration,
  outlineVariant,
} from "../theme/style_helpers";
import { DANGER_RED, isDark } from "../theme/theme_provider";
import { Clickable, PrimaryButton } from "./buttons";
import { BellIcon, ChevronDownIcon, ChevronUpIcon } from "./icons";

export const HIDE_DELAY_MS = 300;
const WARN_ORANGE = "#F58400";

export function severityIconColor(t: Theme, s: Severity): string {
  if (s === "error") return DANGER_RED;
  if (s === "warn") return WARN_ORANGE;
  return accent(t);
}

export function severityBackground(s: Severity): string {
  if (s === "error") return fade(DANGER_RED, 0.1);
  if (s === "warn") return fade(WARN_ORANGE, 0.1);
  return fade("#288CF4", 0.1);
}

function recoveryLabel(l10n: AppLocalizations, r: Recovery): string | null {
  if (r === "code") return l10n.resolve_code_btn;
  if (r === "online") return l10n.resolve_online_btn;
  if (r === "update") return l10n.resolve_update_btn;
  return null;
}

function NotificationItemHeader(props: {
  title: string;
  trailing: React.ReactNode;
  iconColor: string;
  backgroundColor: string;
}) {
  const theme = useTheme();
  return (
    <div style={{ display: "flex", alignItems: "center", width: "100%" }}>
      <span
        style={{
          width: 20,
          height: 20,
          flex: "none",
          display: "inline-flex",
          alignItems: "center",
          justifyContent: "center",
          background: props.backgroundColor,
          borderRadius: 4,
        }}
      >
        <BellIcon size={14} color={props.iconColor} />
      </span>
      <span
        style={{
          ...Typography.labelSmall(theme),
          marginLeft: 12,
          flex: 1,
          overflow: "hidden",
          textOverflow: "ellipsis",
          whiteSpace: "nowrap",
        }}
      >
        {props.title}
      </span>
      {props.trailing}
    </div>
  );
}

export function NotificationItem({ event }: { event: Event }) {
  const theme = useTheme();
  const l10n = useL10n();
  const [hovered, setHovered] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const chevron = expanded ? ChevronUpIcon : ChevronDownIcon;
  const Chevron = chevron;
  const label = recoveryLabel(l10n, event.recovery);
  const body = { ...Typography.bodySmall(theme, 12) };
  return (
    <Clickable
      label={event.title}
      onTap={() => setExpanded(!expanded)}
      onEnter={() => setHovered(true)}
      onExit={() => setHovered(false)}
      style={{
        display: "flex",
        flexDirection: "column",
        padding: "14px 16px",
        background: hovered ? fade("#288CF4", 0.1) : "transparent",
      }}
    >
      <NotificationItemHeader
        title={event.title}
        trailing={<Chevron size={16} color={outlineVariant(theme)} />}
        iconColor={severityIconColor(theme, event.severity)}
        backgroundColor={severityBackground(event.severity)}
      />
      {expanded && (
        <>
          <div style={{ ...body, marginTop: 12 }}>{event.desc}</div>
          {event.solution ? (
            <>
              <Divider data-key="notificationSolutionDivider" sx={{ marginTop: "12px" }} />
              <div style={{ ...body, marginTop: 12 }}>{event.solution}</div>
            </>
          ) : null}
          {label && (
            <div
              style={{ marginTop: 12, display: "flex", justifyContent: "flex-end" }}
              onClick={(e) => e.stopPropagation()}
            >
              <PrimaryButton label={label} fontSize={10} onPressed={event.resolve} />
            </div>
          )}
        </>
      )}
    </Clickable>
  );
}

export function NotificationPanel() {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useProvided(NotificationsModel);
  const events = model.events;
  return (
    <div
      data-key="notificationPanel"
      style={{
        ...getCustomDecoration(theme, { bgColor: isDark(theme) ? "#10142B" : "#FFFFFF" }),
        width: 290,
        height: 270,
        display: "flex",
        flexDirection: "column",
        boxSizing: "border-box",
      }}
    >
      <div style={{ ...Typography.titleMedium(theme, 16), padding: "16px 18px 16px 16px" }}>
        {l10n.notifications}
      </div>
      {events.length > 0 ? (
        <div style={{ overflowY: "auto", flex: 1 }}>
          {events.map((e, i) => (
            <NotificationItem key={i + e.title} event={e} />
          ))}
        </div>
      ) : (
        <div
          style={{
            flex: 1,
            display: "flex",
            flexDirection: "column",
            alignItems: "center",
            justifyContent: "center",
            gap: 8,
          }}
        >
          <BellIcon size={40} color={fade(outlineVariant(theme), 0.5)} />
          <span style={{ ...Typography.labelSmall(theme), color: outlineVariant(theme) }}>
            {l10n.no_notifications}
          </span>
        </div>
      )}
    </div>
  );
}

// The bell of the app bar: a badge in the most severe event's colour, and
// the panel while the pointer is over the bell or the panel. From the
// keyboard the bell is a button: Enter or Space opens the panel with the
// focus in it, Escape closes it and gives the focus back to the bell.
export function NotificationBell() {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useProvided(NotificationsModel);
  const anchor = useRef<HTMLSpanElement | null>(null);
  const panel = useRef<HTMLDivElement | null>(null);
  const [open, setOpen] = useState(false);
  // Opened from the keyboard: it stays until Escape, Enter or the focus
  // leaving, whatever the pointer does.
  const byKeyboard = useRef(false);
  const over = useRef({ bell: false, panel: false });
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const startHideTimer = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      if (!over.current.bell && !over.current.panel && !byKeyboard.current) setOpen(false);
    }, HIDE_DELAY_MS);
  };
  const close = () => {
    setOpen(false);
    byKeyboard.current = false;
  };
  // The first event, or the panel itself while it has none.
  const focusPanel = () => {
    const box = panel.current;
    (box?.querySelector<HTMLElement>('[tabindex="0"], button') ?? box)?.focus();
  };
  const severity = model.highestSeverity;
  return (
    <>
      <span
        ref={anchor}
        data-key="notificationBell"
        role="button"
        tabIndex={0}
        aria-label={l10n.notifications}
        aria-haspopup="true"
        aria-expanded={open}
        onPointerEnter={() => {
          over.current.bell = true;
          setOpen(true);
          startHideTimer();
        }}
        onPointerLeave={() => {
          over.current.bell = false;
          if (!over.current.panel && !byKeyboard.current) startHideTimer();
        }}
        onKeyDown={(e) => {
          if (e.key !== "Enter" && e.key !== " ") return;
          e.preventDefault();
          if (timer.current) clearTimeout(timer.current);
          timer.current = null;
          if (open && byKeyboard.current) close();
          else {
            byKeyboard.current = true;
            setOpen(true);
            // Already open under the pointer: the panel is there to take it.
            if (open) focusPanel();
          }
        }}
        style={{
          position: "relative",
          width: 32,
          height: 32,
          borderRadius: 4,
          background: fade(accent(theme), 0.1),
          display: "inline-flex",
          alignItems: "center",
          justifyContent: "center",
          cursor: "pointer",
        }}
      >
        <BellIcon size={18} color={accent(theme)} />
        {severity && (
          <span
            data-key="notificationBadge"
            data-severity={severity}
            style={{
              position: "absolute",
              top: 6,
              right: 7,
              width: 8,
              height: 8,
              borderRadius: "50%",
              background: severityIconColor(theme, severity),
              border: `1.5px solid ${theme.app.scheme.surface}`,
            }}
          />
        )}
      </span>
      <Popover
        open={open}
        anchorEl={anchor.current}
        onClose={close}
        anchorOrigin={{ vertical: "bottom", horizontal: "right" }}
        transformOrigin={{ vertical: "top", horizontal: "right" }}
        disableAutoFocus
        disableEnforceFocus
        hideBackdrop
        TransitionProps={{ onEntered: () => byKeyboard.current && focusPanel() }}
        sx={{ pointerEvents: "none", marginTop: "12px" }}
        slotProps={{ paper: { sx: { pointerEvents: "auto", padding: 0 } } }}
      >
        <div
          ref={panel}
          role="dialog"
          aria-label={l10n.notifications}
          tabIndex={-1}
          style={{ outline: "none" }}
          onPointerEnter={() => {
            over.current.panel = true;
            if (timer.current) clearTimeout(timer.current);
            timer.current = null;
          }}
          onPointerLeave={() => {
            over.current.panel = false;
            if (!over.current.bell && !byKeyboard.current) startHideTimer();
          }}
          onBlur={(e) => {
            // Tab past the last event leaves the panel: it closes.
            const next = e.relatedTarget as Node | null;
            if (byKeyboard.current && next && !panel.current?.contains(next)) close();
          }}
        >
          <NotificationPanel />
        </div>
      </Popover>
    </>
  );
}
