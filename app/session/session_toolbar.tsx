import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTheme } from "@mui/material/styles";
import type { AppEngine } from "../app_engine";
import { useL10n } from "../l10n/app_localizations";
import { useModel } from "../model/use_model";
import { PINNED_TOOLBAR_HEIGHT } from "../multi_window/multi_window_manager";
import { dialogBackground, QtmLogo } from "../widget/dialog_frame";
import { PinIcon, PinOffIcon } from "../widget/icons";
import type { Point, Size } from "../utils/geometry";
import { AudioToolbarBtn } from "./audio_toolbar_btn";
import { ChatToolbarBtn } from "./chat_dialog";
import { MenuToolbarBtn } from "./menu_toolbar_btn";
import { MonitorSelectNextToolbarBtn, MonitorSelectToolbarBtn } from "./monitor_select";
import { ScalingToolbarBtn } from "./scaling_toolbar_btn";
import { FAB_SIZE, SessionToolbarState, UnpinnedToolbarLayoutState } from "./session_toolbar_state";
import { isInTapGroup, tapGroupProps } from "./tap_group";
import { ToolbarButton, type ToolbarAxis } from "./toolbar_button";
import {
  DisconnectToolbarBtn,
  ElevateToolbarBtn,
  FileManagerToolbarBtn,
  FullScreenToolbarBtn,
  KeyComboToolbarBtn,
  RebootToolbarBtn,
  RecordToolbarBtn,
  useToolbarShortcuts,
} from "./toolbar_feature_buttons";

export const STRIP_WIDTH = 30;
// A press that moves less than this is a tap, not a drag.
const DRAG_THRESHOLD = 4;

function useWindowSize(): Size {
  const read = () => ({ width: window.innerWidth, height: window.innerHeight });
  const [size, setSize] = useState(read);
  useEffect(() => {
    const update = () => setSize(read());
    window.addEventListener("resize", update);
    return () => window.removeEventListener("resize", update);
  }, []);
  return size;
}

// The feature buttons in toolbar order; hidden ones take no space.
function featureButtons(engine: AppEngine, axis: ToolbarAxis): ReactNode[] {
  return [
    <FullScreenToolbarBtn key="fullScreen" axis={axis} />,
    <ScalingToolbarBtn key="scaling" axis={axis} />,
    <MonitorSelectToolbarBtn key="monitor" axis={axis} engine={engine} />,
    <MonitorSelectNextToolbarBtn key="nextMonitor" axis={axis} />,
    <KeyComboToolbarBtn key="keyCombo" axis={axis} />,
    <AudioToolbarBtn key="audio" axis={axis} />,
    <RecordToolbarBtn key="record" axis={axis} />,
    <DisconnectToolbarBtn key="disconnect" axis={axis} />,
    <ElevateToolbarBtn key="elevate" axis={axis} />,
    <RebootToolbarBtn key="reboot" axis={axis} />,
    <FileManagerToolbarBtn key="fileManager" axis={axis} />,
    <ChatToolbarBtn key="chat" axis={axis} />,
  ];
}

// The session toolbar, pinned above the desktop or floating over it.
export function SessionToolbar(props: {
  engine: AppEngine;
  pinned: boolean;
  onPinnedChanged: (pinned: boolean) => void;
}) {
  const { engine, pinned } = props;
  const l10n = useL10n();
  const [state] = useState(() => new SessionToolbarState(engine.preferences, engine.log));
  useModel(state);
  useToolbarShortcuts(engine);
  const windowSize = useWindowSize();
  useEffect(() => {
    const listener = { onWindowClose: () => state.onWindowClose() };
    engine.windowManager.addListener(listener);
    return () => engine.windowManager.removeListener(listener);
  }, [engine, state]);
  const axis: ToolbarAxis = pinned ? "horizontal" : "vertical";
  const buttons = featureButtons(engine, axis);
  state.recalculateFabPosition(windowSize);
  const pin = (
    <ToolbarButton
      key="pin"
      testKey="pinToolbar"
      axis={axis}
      icon={pinned ? PinOffIcon : PinIcon}
      tooltip={pinned ? l10n.session_toolbar_unpin : l10n.session_toolbar_pin}
      onTap={() => props.onPinnedChanged(!pinned)}
    />
  );
  if (pinned)
    return (
      <PinnedToolbarLayout
        // The running connection's settings are the native Properties
        // dialog, whose item the native side adds to this menu.
        menuButton={<MenuToolbarBtn axis={axis} engine={engine} />}
        buttons={buttons}
        extraButtons={pin}
        windowWidth={windowSize.width}
      />
    );
  return (
    <UnpinnedToolbarLayout
      engine={engine}
      buttons={buttons}
      extraButtons={pin}
      state={state}
      windowSize={windowSize}
    />
  );
}

export function PinnedToolbarLayout(props: {
  menuButton: ReactNode;
  buttons: ReactNode[];
  extraButtons: ReactNode;
  windowWidth: number;
}) {
  const theme = useTheme();
  if (props.windowWidth <= 1) return null;
  const group = { display: "flex", alignItems: "center", gap: 6 } as const;
  return (
    <div
      role="toolbar"
      data-key="pinnedToolbar"
      style={{
        height: PINNED_TOOLBAR_HEIGHT,
        flex: "none",
        width: "100%",
        boxSizing: "border-box",
        display: "flex",
        alignItems: "center",
        justifyContent: "space-between",
        padding: "0 8px",
        background: dialogBackground(theme),
      }}
    >
      <div style={group}>
        <QtmLogo width={18} />
        {props.menuButton}
      </div>
      <div style={group}>{props.buttons}</div>
      <div style={group}>{props.extraButtons}</div>
    </div>
  );
}

// The FAB's picture: the logo when folded, an arrow towards the strip when open.
function UnpinnedToolbarIcon(props: { expanded: boolean; downward: boolean }) {
  const theme = useTheme();
  const bg = dialogBackground(theme);
  return (
    <div
      style={{
        width: FAB_SIZE,
        height: FAB_SIZE,
        borderRadius: FAB_SIZE / 2,
        background: bg,
        boxShadow: "0 2px 8px rgba(0, 0, 0, 0.35)",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
      }}
    >
      {props.expanded ? (
        <svg width={22} height={22} viewBox="0 0 16 16" aria-hidden="true">
          <path
            d={props.downward ? "M3.5 6l4.5 4.5L12.5 6" : "M3.5 10L8 5.5l4.5 4.5"}
            fill="none"
            stroke="#0B6DD5"
            strokeWidth={2}
            strokeLinecap="round"
            strokeLinejoin="round"
          />
        </svg>
      ) : (
        <QtmLogo width={26} />
      )}
    </div>
  );
}

export function UnpinnedToolbarLayout(props: {
  engine: AppEngine;
  buttons: ReactNode[];
  extraButtons: ReactNode;
  state: SessionToolbarState;
  windowSize: Size;
}) {
  const { engine, state, windowSize } = props;
  const theme = useTheme();
  const fab = state.fabPosition;
  const fabRef = useRef(fab);
  fabRef.current = fab;
  const [layout] = useState(
    () => new UnpinnedToolbarLayoutState(engine.preferences, () => fabRef.current.y, engine.log),
  );
  useModel(layout);
  // Where a drag holds the FAB, and the pointer's offset within it.
  const [drag, setDrag] = useState<{ at: Point; grab: Point } | null>(null);
  const press = useRef<{ start: Point; grab: Point; dragging: boolean } | null>(null);

  layout.adjustToolbarDirection(fab.y, windowSize.height);
  useEffect(() => layout.storeToolbarYPosition());

  // A tap outside the group folds the strip.
  useEffect(() => {
    if (!layout.isExpanded) return;
    const outside = (e: PointerEvent) => {
      if (!isInTapGroup(e.target)) layout.hideToolbar();
    };
    document.addEventListener("pointerdown", outside, true);
    return () => document.removeEventListener("pointerdown", outside, true);
  }, [layout, layout.isExpanded]);

  const onPointerDown = (e: React.PointerEvent) => {
    if (e.button !== 0) return;
    // Keeps the drag when the pointer outruns the FAB; a pointer the
    // system does not know (a synthetic one) cannot be captured.
    try {
      (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
    } catch {
      // dragged without capture
    }
    press.current = {
      start: { x: e.clientX, y: e.clientY },
      grab: { x: e.clientX - fab.x, y: e.clientY - fab.y },
      dragging: false,
    };
  };
  const onPointerMove = (e: React.PointerEvent) => {
    const p = press.current;
    if (!p) return;
    const moved = Math.hypot(e.clientX - p.start.x, e.clientY - p.start.y);
    if (!p.dragging && moved < DRAG_THRESHOLD) return;
    if (!p.dragging) {
      p.dragging = true;
      layout.dragStarted();
    }
    setDrag({ at: { x: e.clientX - p.grab.x, y: e.clientY - p.grab.y }, grab: p.grab });
  };
  const onPointerUp = (e: React.PointerEvent) => {
    const p = press.current;
    press.current = null;
    if (!p) return;
    if (!p.dragging) {
      layout.toggleToolbarVisibility(fab.y, windowSize.height);
      return;
    }
    setDrag(null);
    state.onFabMoved({ x: e.clientX - p.grab.x, y: e.clientY - p.grab.y }, windowSize);
    layout.dragEnded();
  };

  const stripStyle = {
    position: "absolute",
    left: fab.x + (FAB_SIZE - STRIP_WIDTH) / 2,
    width: STRIP_WIDTH,
    ...(layout.opensDownward
      ? { top: layout.toolbarYPosition }
      : { bottom: layout.toolbarYPosition }),
    maxHeight: layout.opensDownward
      ? windowSize.height - layout.toolbarYPosition
      : windowSize.height - layout.toolbarYPosition,
    overflowY: "auto",
    boxSizing: "border-box",
    display: "flex",
    flexDirection: "column",
    alignItems: "center",
    gap: 4,
    padding: "6px 0",
    borderRadius: 6,
    background: dialogBackground(theme),
    boxShadow: "0 2px 8px rgba(0, 0, 0, 0.35)",
  } as const;

  return (
    <div
      data-key="floatingToolbar"
      style={{ position: "absolute", inset: 0, pointerEvents: "none" }}
    >
      <div
        data-key="unpinnedDraggableFabKey"
        {...tapGroupProps}
        style={{
          position: "absolute",
          left: fab.x,
          top: fab.y,
          width: FAB_SIZE,
          height: FAB_SIZE,
          pointerEvents: "auto",
        }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={() => {
          press.current = null;
          setDrag(null);
          layout.dragEnded();
        }}
      >
        {layout.showFab && (
          <div
            role="button"
            aria-expanded={layout.isExpanded}
            data-key="unpinnedTappableFabKey"
            style={{ cursor: "pointer" }}
          >
            <UnpinnedToolbarIcon expanded={layout.isExpanded} downward={layout.opensDownward} />
          </div>
        )}
      </div>
      {drag && (
        <div
          style={{ position: "fixed", left: drag.at.x, top: drag.at.y, opacity: 0.8 }}
          aria-hidden="true"
        >
          <UnpinnedToolbarIcon expanded={false} downward />
        </div>
      )}
      {layout.isExpanded && (
        <div
          role="toolbar"
          aria-orientation="vertical"
          data-key="unpinnedToolbarMenu"
          {...tapGroupProps}
          style={{ ...stripStyle, pointerEvents: "auto" }}
        >
          {props.extraButtons}
          {[...props.buttons].reverse()}
        </div>
      )}
    </div>
  );
}
