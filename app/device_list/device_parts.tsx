import { useEffect, useRef, useState, type CSSProperties } from "react";
import { useTheme, type Theme } from "@mui/material/styles";
import {
  mdiAndroid,
  mdiApple,
  mdiCloudAlert,
  mdiCloudCheck,
  mdiCloudOffOutline,
  mdiCloudOutline,
  mdiLinux,
  mdiMicrosoftWindows,
  mdiMonitor,
} from "@mdi/js";
import { DeviceDragModel } from "./device_drag";
import { useLongPressDrag } from "./drag_handlers";
import type { DeviceViewModel, PresenceState } from "./device_view_model";
import type { DeviceThumbnail } from "./device_thumbnail";
import { KeepwayModel } from "./keepway_model";
import { useL10n, type AppLocalizations } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { useModel } from "../model/use_model";
import { AppEngine } from "../app_engine";
import { OrrinAppComms } from "../orrin_app_comms";
import { CustomColors, Typography, outlineVariant } from "../theme/style_helpers";
import { DANGER_RED } from "../theme/theme_provider";
import { OverflowText } from "../widget/indicators";

// A path of the Material Design Icons set in its 24 x 24 box.
export function MdiIcon(props: { path: string; size: number; color?: string; testKey?: string }) {
  return (
    <svg
      width={props.size}
      height={props.size}
      viewBox="0 0 24 24"
      aria-hidden="true"
      data-key={props.testKey}
      style={{ flex: "none" }}
    >
      <path d={props.path} fill={props.color ?? "currentColor"} />
    </svg>
  );
}

export type OsIconKind = "apple" | "android" | "windows" | "linux" | "monitor";

// The device's operating-system family by its text; the first match wins.
export function osIconKind(os: string): OsIconKind {
  const text = os.toLowerCase();
  if (text.includes("ios") || text.includes("mac os")) return "apple";
  if (text.includes("android")) return "android";
  if (text.includes("windows")) return "windows";
  if (text.includes("ubuntu")) return "linux";
  return "monitor";
}

const OS_PATHS: Record<OsIconKind, string> = {
  apple: mdiApple,
  android: mdiAndroid,
  windows: mdiMicrosoftWindows,
  linux: mdiLinux,
  monitor: mdiMonitor,
};

export function OsIcon(props: { os: string; size: number; color?: string }) {
  const kind = osIconKind(props.os);
  return (
    <span data-os-icon={kind} style={{ display: "inline-flex" }}>
      <MdiIcon path={OS_PATHS[kind]} size={props.size} color={props.color} />
    </span>
  );
}

// The number on a tile's session badge; null for no badge.
export function sessionBadgeText(activeSessions: number): string | null {
  if (!(activeSessions > 0)) return null;
  return activeSessions > 3 ? "3+" : String(activeSessions);
}

export function presenceText(l10n: AppLocalizations, presence: PresenceState): string {
  switch (presence) {
    case "online":
      return l10n.kw_presence_online;
    case "connected":
      return l10n.kw_presence_connected;
    case "offline":
      return l10n.kw_presence_offline;
    case "service":
      return l10n.kw_presence_service;
    case "unknown":
      return l10n.kw_presence_unknown;
  }
}

export const presenceColor = (t: Theme, presence: PresenceState) =>
  presence === "unknown" ? outlineVariant(t) : CustomColors.presenceIndicatorColor(t, presence);

export function PresenceIcon(props: { presence: PresenceState; size: number; color: string }) {
  const { presence, size, color } = props;
  if (presence === "offline")
    // A cloud with a small cross over its lower right.
    return (
      <span style={{ position: "relative", display: "inline-flex", flex: "none" }}>
        <MdiIcon path={mdiCloudOutline} size={size} color={color} />
        <svg
          width={size / 2}
          height={size / 2}
          viewBox="0 0 8 8"
          aria-hidden="true"
          style={{ position: "absolute", right: -1, bottom: -1 }}
        >
          <path d="M1.5 1.5l5 5M6.5 1.5l-5 5" stroke={DANGER_RED} strokeWidth={1.6} />
        </svg>
      </span>
    );
  const path =
    presence === "service"
      ? mdiCloudAlert
      : presence === "unknown"
        ? mdiCloudOffOutline
        : mdiCloudCheck;
  return <MdiIcon path={path} size={size} color={color} />;
}

const oneLine: CSSProperties = { minWidth: 0 };

// The presence icon and text of a row's status column.
export function PresenceLabel(props: { device: DeviceViewModel; testKey?: string }) {
  const theme = useTheme();
  const l10n = useL10n();
  const presence = props.device.presence;
  const color = presenceColor(theme, presence);
  return (
    <span
      data-presence={presence}
      style={{ display: "flex", alignItems: "center", gap: 6, minWidth: 0 }}
    >
      <PresenceIcon presence={presence} size={12} color={color} />
      <OverflowText
        testKey={props.testKey}
        text={presenceText(l10n, presence)}
        style={{ ...Typography.labelSmall(theme, 11), ...oneLine }}
      />
    </span>
  );
}

// One detail of a row; a device without it shows it as unknown.
export function DeviceInfoLabel(props: { text: string | null; testKey?: string }) {
  const theme = useTheme();
  const l10n = useL10n();
  const text = props.text ? props.text : l10n.kw_presence_unknown;
  return (
    <OverflowText
      testKey={props.testKey}
      text={text}
      style={{ ...Typography.bodySmall(theme, 12), ...oneLine }}
    />
  );
}

// The name, or while renaming a field bound to the device's name: every
// change renames the device; losing the focus ends the renaming.
export function RenameableDeviceNameLabel(props: {
  device: DeviceViewModel;
  editMode: boolean;
  onEditEnd: () => void;
  withOsIcon: boolean;
  onDoubleClick?: () => void;
  testKey?: string;
  style?: CSSProperties;
}) {
  const theme = useTheme();
  const device = useModel(props.device);
  const keepway = useProvided(KeepwayModel);
  const field = useRef<HTMLInputElement>(null);
  // A name emptied is no name: the address book names the device after its
  // host again, which only a new list shows.
  const endEdit = () => {
    if (!device.name.trim()) void keepway.listServers();
    props.onEditEnd();
  };
  useEffect(() => {
    if (props.editMode) {
      field.current?.focus();
      field.current?.select();
    }
  }, [props.editMode]);
  const text = { ...Typography.bodySmall(theme, 12), ...props.style };
  return (
    <span
      style={{ display: "flex", alignItems: "center", gap: 6, minWidth: 0, width: "100%" }}
      onDoubleClick={props.editMode ? undefined : props.onDoubleClick}
    >
      {props.withOsIcon && <OsIcon os={device.os} size={14} color={outlineVariant(theme)} />}
      {props.editMode ? (
        <input
          ref={field}
          data-key={props.testKey && `${props.testKey}Field`}
          value={device.nameController.text}
          onChange={(e) => (device.nameController.text = e.target.value)}
          onBlur={endEdit}
          onKeyDown={(e) => {
            if (e.key === "Enter" || e.key === "Escape") e.currentTarget.blur();
          }}
          onDoubleClick={(e) => e.stopPropagation()}
          onPointerDown={(e) => e.stopPropagation()}
          style={{
            ...text,
            flex: 1,
            minWidth: 0,
            padding: "1px 4px",
            border: `1px solid ${outlineVariant(theme)}`,
            borderRadius: 3,
            background: "transparent",
            outline: "none",
          }}
        />
      ) : (
        <span style={{ flex: 1, minWidth: 0, cursor: "pointer" }}>
          <OverflowText testKey={props.testKey} text={device.name} style={text} />
        </span>
      )}
    </span>
  );
}

// How long a row or tile shows that it is connecting.
export const CONNECTING_INDICATOR_MS = 2000;

// Connecting a device: the request goes to the address book, which opens
// the viewer; the indicator shows for 2 s after each start, whatever comes
// of it, and the first start's clear ends it.
export function useConnecting(device: DeviceViewModel): [boolean, () => void] {
  const comms = useProvided(OrrinAppComms);
  const engine = useProvided(AppEngine);
  const [showing, setShowing] = useState(false);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const t of pending) clearTimeout(t);
      pending.clear();
    };
  }, []);
  const start = () => {
    setShowing(true);
    comms.connectWithUuid(device.uuid).catch((e) => engine.log("Device connect:", e));
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setShowing(false);
    }, CONNECTING_INDICATOR_MS);
    timers.current.add(timer);
  };
  return [showing, start];
}

// What a row and a tile keep of their device: its changes followed, the
// long press that drags it, renaming and connecting.
export function useDeviceItem(model: DeviceViewModel) {
  const device = useModel(model);
  const press = useLongPressDrag(useProvided(DeviceDragModel), device);
  const [editMode, setEditMode] = useState(false);
  const [connecting, connect] = useConnecting(device);
  return { device, press, editMode, setEditMode, connecting, connect };
}

// A device thumbnail drawn at the given size.
export function ThumbnailCanvas(props: {
  thumbnail: DeviceThumbnail;
  width: number;
  height: number;
}) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const { thumbnail } = props;
  useEffect(() => {
    const node = canvas.current;
    // Without a canvas (the tests' document) there is nothing to draw on.
    if (!node || typeof ImageData === "undefined") return;
    const context = node.getContext("2d");
    if (!context) return;
    context.putImageData(new ImageData(thumbnail.rgba, thumbnail.width, thumbnail.height), 0, 0);
  }, [thumbnail]);
  return (
    <canvas
      ref={canvas}
      width={thumbnail.width}
      height={thumbnail.height}
      style={{ width: props.width, height: props.height, objectFit: "contain" }}
    />
  );
}
