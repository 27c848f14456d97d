import { memo } from "react";
import CircularProgress from "@mui/material/CircularProgress";
import { useTheme } from "@mui/material/styles";
import { mdiDotsVertical } from "@mdi/js";
import { TILE_HEIGHT, TILE_WIDTH } from "./device_list_grid_delegate";
import { DeviceScreenPreview } from "./device_thumbnail";
import type { DeviceViewModel } from "./device_view_model";
import { KeepwayMenuAnchor } from "./device_options_menu";
import { Typography, outline, outlineVariant } from "../theme/style_helpers";
import {
  MdiIcon,
  RenameableDeviceNameLabel,
  ThumbnailCanvas,
  presenceColor,
  sessionBadgeText,
  useDeviceItem,
} from "./device_parts";
import { PreviewPicture } from "./device_pictures";

const PICTURE_HEIGHT = 70;
const TITLE_HEIGHT = 26;
export const SESSION_BADGE_BLUE = "#288CF4";

const PREVIEW_PICTURES = {
  [DeviceScreenPreview.desktop]: "thumbnail_desktop",
  [DeviceScreenPreview.phone]: "thumbnail_phone",
  [DeviceScreenPreview.laptop]: "thumbnail_laptop",
} as const;

// The picture area: the thumbnail or the chosen picture, a spinner while
// connecting, and the count of sessions in a badge.
function GridThumbnail(props: { device: DeviceViewModel; connecting: boolean }) {
  const theme = useTheme();
  const { device } = props;
  const badge = sessionBadgeText(device.activeSessions);
  let picture;
  if (props.connecting) picture = <CircularProgress size={28} />;
  else if (device.selectedPreview === DeviceScreenPreview.thumbnail)
    picture = device.thumbnail ? (
      <ThumbnailCanvas thumbnail={device.thumbnail} width={TILE_WIDTH} height={PICTURE_HEIGHT} />
    ) : (
      <PreviewPicture kind="icn_server_list" color={outlineVariant(theme)} size={PICTURE_HEIGHT} />
    );
  else
    picture = (
      <PreviewPicture
        kind={PREVIEW_PICTURES[device.selectedPreview]}
        color={outlineVariant(theme)}
        size={PICTURE_HEIGHT}
      />
    );
  return (
    <div
      style={{
        position: "relative",
        width: TILE_WIDTH,
        height: PICTURE_HEIGHT,
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        overflow: "hidden",
      }}
    >
      {picture}
      {badge !== null && (
        <span
          data-key={`deviceBadge_${device.name}`}
          style={{
            position: "absolute",
            right: 6,
            bottom: 6,
            width: 24,
            height: 24,
            borderRadius: "50%",
            background: SESSION_BADGE_BLUE,
            color: "#FFFFFF",
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
            ...Typography.labelSmall(theme, 10),
            fontWeight: 600,
          }}
        >
          <span style={{ color: "#FFFFFF" }}>{badge}</span>
        </span>
      )}
    </div>
  );
}

// One device as a tile, scaled by the zoom level; a double click anywhere
// connects.
export const GridDeviceLayout = memo(function GridDeviceLayout(props: {
  device: DeviceViewModel;
  zoom: number;
  draggable: boolean;
}) {
  const theme = useTheme();
  const { device, press, editMode, setEditMode, connecting, connect } = useDeviceItem(props.device);
  const name = device.name;
  return (
    <div style={{ width: TILE_WIDTH * props.zoom, height: TILE_HEIGHT * props.zoom }}>
      <div
        data-key={`deviceTile_${name}`}
        data-connecting={connecting || undefined}
        onDoubleClick={() => {
          if (!editMode) connect();
        }}
        {...(props.draggable ? press : {})}
        style={{
          width: TILE_WIDTH,
          height: TILE_HEIGHT,
          transform: props.zoom === 1 ? undefined : `scale(${props.zoom})`,
          transformOrigin: "0 0",
          cursor: "pointer",
          userSelect: "none",
          display: "flex",
          flexDirection: "column",
          justifyContent: "space-between",
        }}
      >
        <GridThumbnail device={device} connecting={connecting} />
        <div
          style={{
            height: TITLE_HEIGHT,
            boxSizing: "border-box",
            border: `1px solid ${outline(theme)}`,
            borderRadius: 4,
            display: "flex",
            alignItems: "center",
            gap: 5,
            padding: "0 2px 0 7px",
            background: theme.app.scheme.surface,
          }}
        >
          <span
            data-presence={device.presence}
            style={{
              width: 5,
              height: 5,
              flex: "none",
              borderRadius: "50%",
              background: presenceColor(theme, device.presence),
            }}
          />
          <span
            style={{ flex: 1, minWidth: 0 }}
            onDoubleClick={editMode ? (e) => e.stopPropagation() : undefined}
          >
            <RenameableDeviceNameLabel
              device={device}
              editMode={editMode}
              onEditEnd={() => setEditMode(false)}
              withOsIcon={false}
              testKey={`deviceTileName_${name}`}
            />
          </span>
          <KeepwayMenuAnchor
            device={device}
            testKey={`deviceTileOptions_${name}`}
            onConnect={connect}
            onRename={() => setEditMode(true)}
            button={() => (
              <span style={{ width: 18, height: 18, display: "inline-flex", alignItems: "center" }}>
                <MdiIcon path={mdiDotsVertical} size={18} color={outlineVariant(theme)} />
              </span>
            )}
          />
        </div>
      </div>
    </div>
  );
});
