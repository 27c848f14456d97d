import LinearProgress from "@mui/material/LinearProgress";
import { useTheme } from "@mui/material/styles";
import { mdiDotsHorizontal, mdiLanConnect } from "@mdi/js";
import type { DeviceViewModel } from "./device_view_model";
import type { ListDisplayOptions } from "./keepway_model";
import { useL10n } from "../l10n/app_localizations";
import { KeepwayMenuAnchor } from "./device_options_menu";
import { fade, outlineVariant } from "../theme/style_helpers";
import { ACCENT_BLUE } from "../theme/theme_provider";
import { Clickable } from "../widget/buttons";
import {
  DeviceInfoLabel,
  MdiIcon,
  PresenceLabel,
  RenameableDeviceNameLabel,
  useDeviceItem,
} from "./device_parts";

export const ROW_HEIGHT = 30;
export const DEVICE_ROW_CLASS = "keepway-device-row";

// The connect button and the options button at a row's right end.
function TrailingButtonsLayout(props: {
  device: DeviceViewModel;
  onConnect: () => void;
  onRename: () => void;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const name = props.device.name;
  return (
    <span style={{ display: "flex", justifyContent: "flex-end", alignItems: "center" }}>
      <Clickable
        testKey={`deviceConnect_${name}`}
        label={l10n.kw_device_connect}
        tooltip={l10n.kw_device_connect}
        onTap={props.onConnect}
        style={{
          width: 23,
          height: 23,
          borderRadius: 4,
          alignItems: "center",
          justifyContent: "center",
          background: fade(ACCENT_BLUE, 0.12),
        }}
      >
        <MdiIcon path={mdiLanConnect} size={15} color={ACCENT_BLUE} />
      </Clickable>
      <span style={{ width: 8 }} />
      <KeepwayMenuAnchor
        device={props.device}
        testKey={`deviceOptions_${name}`}
        rowMenu
        onConnect={props.onConnect}
        onRename={props.onRename}
        button={() => (
          <span style={{ width: 23, display: "inline-flex", justifyContent: "center" }}>
            <MdiIcon path={mdiDotsHorizontal} size={18} color={outlineVariant(theme)} />
          </span>
        )}
      />
      <span style={{ width: 20 }} />
    </span>
  );
}

// One device as a row: a cell per shown column, each as wide as the
// column rule gives; while connecting, a thin progress bar instead.
export function ListDeviceLayout(props: {
  device: DeviceViewModel;
  columns: readonly ListDisplayOptions[];
  widths: readonly number[];
  draggable: boolean;
  // Its place in the whole list (the titles are row 1) and whether Tab
  // lands on it: the list takes the focus at one row at a time.
  rowIndex?: number;
  tabStop?: boolean;
}) {
  const { device, press, editMode, setEditMode, connecting, connect } = useDeviceItem(props.device);
  const name = device.name;
  const cell = (column: ListDisplayOptions) => {
    switch (column) {
      case "name":
        return (
          <RenameableDeviceNameLabel
            device={device}
            editMode={editMode}
            onEditEnd={() => setEditMode(false)}
            withOsIcon
            onDoubleClick={connect}
            testKey={`deviceName_${name}`}
          />
        );
      case "status":
        return <PresenceLabel device={device} testKey={`deviceStatus_${name}`} />;
      case "lastSeen":
        return <DeviceInfoLabel text={device.lastSeen} testKey={`deviceLastSeen_${name}`} />;
      case "os":
        return <DeviceInfoLabel text={device.os} testKey={`deviceOs_${name}`} />;
      case "version":
        return <DeviceInfoLabel text={device.serverVersion} testKey={`deviceVersion_${name}`} />;
      case "actions":
        return (
          <TrailingButtonsLayout
            device={device}
            onConnect={connect}
            onRename={() => setEditMode(true)}
          />
        );
    }
  };
  return (
    <div
      data-key={`deviceRow_${name}`}
      data-connecting={connecting || undefined}
      role="row"
      aria-rowindex={props.rowIndex}
      aria-label={name}
      tabIndex={props.rowIndex === undefined ? undefined : props.tabStop ? 0 : -1}
      className={DEVICE_ROW_CLASS}
      {...(props.draggable ? press : {})}
      onKeyDown={(e) => {
        // Keys for the row itself, not for a button or the name field in it.
        if (e.target !== e.currentTarget) return;
        if (e.key === "Enter") {
          e.preventDefault();
          connect();
        } else if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
          e.preventDefault();
          e.currentTarget.querySelector<HTMLElement>("[data-row-menu]")?.click();
        }
      }}
      style={{
        height: ROW_HEIGHT,
        display: "flex",
        alignItems: "center",
        userSelect: "none",
      }}
    >
      {connecting ? (
        <LinearProgress data-key={`deviceConnecting_${name}`} sx={{ flex: 1, height: 2, mx: 1 }} />
      ) : (
        props.columns.map((column, i) => (
          <div
            key={column}
            role="cell"
            style={{
              width: props.widths[i],
              flex: "none",
              minWidth: 0,
              boxSizing: "border-box",
              paddingLeft: column === "actions" ? 0 : 8,
              paddingRight: 8,
            }}
          >
            {cell(column)}
          </div>
        ))
      )}
    </div>
  );
}
