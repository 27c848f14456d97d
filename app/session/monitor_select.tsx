import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import CircularProgress from "@mui/material/CircularProgress";
import { useTheme } from "@mui/material/styles";
import type { AppEngine } from "../app_engine";
import { TexturePlacer } from "../engine/texture_placement";
import { useL10n } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { useModel } from "../model/use_model";
import { useDialogs } from "../popup/dialog_host";
import { ACCENT_BLUE } from "../theme/theme_provider";
import { Typography, accent, outline, outlineVariant } from "../theme/style_helpers";
import { Clickable } from "../widget/buttons";
import { dialogBackground } from "../widget/dialog_frame";
import { ClearIcon, MonitorIcon, MonitorsIcon, NextMonitorIcon } from "../widget/icons";
import {
  ALL_MONITORS,
  MonitorSelectModel,
  type MonitorSelectViewOptions,
} from "./monitor_select_model";
import { MonitorSelectThumbnailsModel, THUMBNAIL_SIZE } from "./monitor_select_thumbnails_model";
import { tapGroupProps } from "./tap_group";
import { ToolbarButton, type ToolbarAxis } from "./toolbar_button";

export const MONITOR_SELECT_SIZE = { width: 400, height: 220 } as const;
const TILE_WIDTH = 105;
const COLUMN_GAP = 20;
const ROW_GAP = 16;
const GRID_HEIGHT = 106;
const DIALOG_PADDING = 20;

// Three columns where 355 px are free, then two, then one.
export function monitorGridLayout(available: number): { columns: number; width: number } {
  if (available >= 355) return { columns: 3, width: 355 };
  if (available >= 230) return { columns: 2, width: 230 };
  return { columns: 1, width: TILE_WIDTH };
}

// Monitors in order, then all of them together.
export function monitorTiles(numberOfMonitors: number): number[] {
  return [...Array.from({ length: Math.max(0, numberOfMonitors) }, (_, i) => i), ALL_MONITORS];
}

interface Hole {
  x: number;
  y: number;
  width: number;
  height: number;
}

// The dialog's background as one path with a hole over every thumbnail, so
// the textures drawn under the page show through.
function backgroundPath(w: number, h: number, holes: readonly Hole[]): string {
  const r = 4;
  let d = `M${r} 0H${w - r}Q${w} 0 ${w} ${r}V${h - r}Q${w} ${h} ${w - r} ${h}H${r}Q0 ${h} 0 ${h - r}V${r}Q0 0 ${r} 0Z`;
  for (const o of holes) d += `M${o.x} ${o.y}h${o.width}v${o.height}h${-o.width}Z`;
  return d;
}

function MonitorSelectGridTileThumbnail(props: {
  engine: AppEngine;
  textureId: bigint | undefined;
  onHole: (element: HTMLElement | null) => void;
}) {
  const box = useRef<HTMLDivElement>(null);
  const { engine, textureId, onHole } = props;
  useEffect(() => {
    const element = box.current;
    if (textureId === undefined || !element) {
      onHole(null);
      return;
    }
    onHole(element);
    const placer = new TexturePlacer(engine.messenger);
    placer.placeOver(textureId, element).catch((e) => engine.log("Thumbnail:", e));
    return () => {
      onHole(null);
      placer.remove(textureId).catch((e) => engine.log("Thumbnail:", e));
    };
  }, [engine, textureId, onHole]);
  return (
    <div
      ref={box}
      data-key="monitorThumbnail"
      data-texture-id={textureId?.toString()}
      style={{
        width: THUMBNAIL_SIZE.width,
        height: THUMBNAIL_SIZE.height,
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        // Clear where a texture shows; black behind the spinner.
        background: textureId === undefined ? "#000000" : "transparent",
      }}
    >
      {textureId === undefined && <CircularProgress size={18} sx={{ color: "#FFFFFF" }} />}
    </div>
  );
}

function MonitorSelectGridTile(props: {
  engine: AppEngine;
  index: number;
  textureId: bigint | undefined;
  selected: boolean;
  onTap: () => void;
  onHole: (index: number, element: HTMLElement | null) => void;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const { index, onHole } = props;
  const hole = useCallback((e: HTMLElement | null) => onHole(index, e), [index, onHole]);
  return (
    <Clickable
      testKey={`monitorTile${index}`}
      label={
        index === ALL_MONITORS
          ? l10n.monitor_select_all_monitors
          : l10n.monitor_select_thumbnail_footer(index + 1)
      }
      onTap={props.onTap}
      style={{
        width: TILE_WIDTH,
        // A row and its gap fill the grid's height: no sliver of the next row shows.
        height: GRID_HEIGHT - ROW_GAP,
        boxSizing: "border-box",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "center",
        gap: 4,
        padding: 4,
        borderRadius: 4,
        border: `2px solid ${props.selected ? ACCENT_BLUE : "transparent"}`,
      }}
    >
      <MonitorSelectGridTileThumbnail
        engine={props.engine}
        textureId={props.textureId}
        onHole={hole}
      />
      <span style={{ ...Typography.bodySmall(theme, 11), whiteSpace: "nowrap" }}>
        {index === ALL_MONITORS
          ? l10n.monitor_select_all_monitors
          : l10n.monitor_select_thumbnail_footer(index + 1)}
      </span>
    </Clickable>
  );
}

function MonitorSelectViewToggle(props: {
  value: MonitorSelectViewOptions;
  onChanged: (v: MonitorSelectViewOptions) => void;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const segment = (
    view: MonitorSelectViewOptions,
    Icon: typeof MonitorIcon,
    label: string,
    first: boolean,
  ) => {
    const on = props.value === view;
    return (
      <button
        type="button"
        data-key={`monitorView_${view}`}
        aria-pressed={on}
        onClick={() => props.onChanged(view)}
        style={{
          ...Typography.bodySmall(theme, 11),
          display: "inline-flex",
          alignItems: "center",
          gap: 6,
          height: 28,
          padding: "0 12px",
          cursor: "pointer",
          color: on ? ACCENT_BLUE : outlineVariant(theme),
          background: on ? "rgba(11, 109, 213, 0.12)" : "transparent",
          border: `1px solid ${outline(theme)}`,
          borderRadius: first ? "14px 0 0 14px" : "0 14px 14px 0",
          marginLeft: first ? 0 : -1,
        }}
      >
        <Icon size={14} />
        {label}
      </button>
    );
  };
  return (
    <div role="group" style={{ display: "flex" }}>
      {segment("single", MonitorIcon, l10n.monitor_select_single_view, true)}
      {segment("multiView", MonitorsIcon, l10n.monitor_select_multi_view, false)}
    </div>
  );
}

// The monitor choice: a tile per monitor and one for all, and the view.
export function MonitorSelect(props: {
  engine: AppEngine;
  model: MonitorSelectModel;
  thumbnails: MonitorSelectThumbnailsModel;
  onClose: () => void;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useModel(props.model);
  const thumbnails = useModel(props.thumbnails);
  const root = useRef<HTMLDivElement>(null);
  const grid = useRef<HTMLDivElement>(null);
  const [available, setAvailable] = useState(MONITOR_SELECT_SIZE.width - 2 * DIALOG_PADDING);
  const holeElements = useRef(new Map<number, HTMLElement>());
  const [holes, setHoles] = useState<Hole[]>([]);
  const measureHoles = useCallback(() => {
    const base = root.current?.getBoundingClientRect();
    if (!base) return;
    const next = [...holeElements.current.values()].map((e) => {
      const b = e.getBoundingClientRect();
      return { x: b.left - base.left, y: b.top - base.top, width: b.width, height: b.height };
    });
    setHoles(next);
  }, []);
  const onHole = useCallback(
    (index: number, element: HTMLElement | null) => {
      if (element) holeElements.current.set(index, element);
      else holeElements.current.delete(index);
      measureHoles();
    },
    [measureHoles],
  );
  useLayoutEffect(() => {
    const w = grid.current?.parentElement?.clientWidth;
    if (w) setAvailable(w);
  }, []);
  const layout = monitorGridLayout(available);
  const { width, height } = MONITOR_SELECT_SIZE;
  return (
    <div
      ref={root}
      role="dialog"
      aria-label={l10n.session_toolbar_monitor}
      data-key="monitorSelectDialog"
      {...tapGroupProps}
      style={{ position: "relative", width, height, boxSizing: "border-box" }}
    >
      <svg
        width={width}
        height={height}
        style={{ position: "absolute", inset: 0 }}
        aria-hidden="true"
      >
        <path
          d={backgroundPath(width, height, holes)}
          fill={dialogBackground(theme)}
          fillRule="evenodd"
        />
      </svg>
      <div style={{ position: "absolute", top: 8, right: 8 }}>
        <Clickable testKey="monitorSelectClose" label={l10n.btn_close} onTap={props.onClose}>
          <ClearIcon size={16} color={outlineVariant(theme)} />
        </Clickable>
      </div>
      <div
        style={{
          position: "relative",
          height: "100%",
          boxSizing: "border-box",
          padding: `12px ${DIALOG_PADDING}px`,
          display: "flex",
          flexDirection: "column",
          alignItems: "center",
          justifyContent: "space-evenly",
        }}
      >
        <span style={{ ...Typography.bodySmall(theme, 10), color: accent(theme) }}>
          {l10n.monitor_select_keyboard_shortcut_text("CTRL + TAB")}
        </span>
        <div
          ref={grid}
          data-key="monitorSelectGrid"
          data-columns={layout.columns}
          onScroll={measureHoles}
          style={{
            width: layout.width,
            maxHeight: GRID_HEIGHT,
            overflowY: "auto",
            display: "grid",
            gridTemplateColumns: `repeat(${layout.columns}, ${TILE_WIDTH}px)`,
            columnGap: COLUMN_GAP,
            rowGap: ROW_GAP,
          }}
        >
          {monitorTiles(model.numberOfMonitors).map((index) => (
            <MonitorSelectGridTile
              key={index}
              engine={props.engine}
              index={index}
              textureId={thumbnails.thumbnails.get(index)}
              selected={!model.isChoosingViewMode && model.selectedMonitor === index}
              onHole={onHole}
              onTap={() => {
                model.setSelectedMonitor(index);
                props.onClose();
              }}
            />
          ))}
        </div>
        <MonitorSelectViewToggle
          value={model.pendingView}
          onChanged={(v) => model.setViewMode(v)}
        />
      </div>
    </div>
  );
}

export function MonitorSelectToolbarBtn({
  axis,
  engine,
}: {
  axis: ToolbarAxis;
  engine: AppEngine;
}) {
  const l10n = useL10n();
  const dialogs = useDialogs();
  const model = useModel(useProvided(MonitorSelectModel));
  // Made in an effect, so the model and its channel handler go together.
  const [thumbnails, setThumbnails] = useState<MonitorSelectThumbnailsModel | null>(null);
  useEffect(() => {
    const made = new MonitorSelectThumbnailsModel(engine.messenger, engine.log);
    setThumbnails(made);
    return () => made.dispose();
  }, [engine]);
  const open = useRef(false);
  if (!model.allowMonitorSelection || !thumbnails) return null;
  return (
    <ToolbarButton
      testKey="toolbarMonitorButton"
      axis={axis}
      icon={MonitorsIcon}
      tooltip={l10n.session_toolbar_monitor}
      onTap={() => {
        if (open.current) return;
        model.finishedChoosingViewMode();
        thumbnails.requestThumbnails();
        open.current = true;
        void dialogs
          .show<null>(
            (close) => (
              <MonitorSelect
                engine={engine}
                model={model}
                thumbnails={thumbnails}
                onClose={() => close(null)}
              />
            ),
            { barrierDismissable: true, bare: true, testKey: "monitorSelectDialogKey" },
          )
          .then(() => {
            open.current = false;
          });
      }}
    />
  );
}

export function MonitorSelectNextToolbarBtn({ axis }: { axis: ToolbarAxis }) {
  const l10n = useL10n();
  const model = useModel(useProvided(MonitorSelectModel));
  if (!model.canSelectNext) return null;
  return (
    <ToolbarButton
      testKey="toolbarNextMonitorButton"
      axis={axis}
      icon={NextMonitorIcon}
      tooltip={l10n.session_toolbar_next_monitor}
      onTap={() => model.selectNextMonitor()}
    />
  );
}
