import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useTheme } from "@mui/material/styles";
import { MENU_SHADOW } from "../theme/theme_provider";
import { Typography, getCustomDecoration, outline } from "../theme/style_helpers";

export interface RightClickMenuEntry {
  title: string;
  onTap: () => void;
}

export interface Point {
  x: number;
  y: number;
}

// A card of the owner's entries with its top-left corner at the anchor.
export function TOLMARSelectableRegionRightClickMenu(props: {
  anchor: Point;
  entries: readonly RightClickMenuEntry[];
  onDismiss?: () => void;
}) {
  const theme = useTheme();
  return (
    <div
      role="menu"
      data-key="rightClickMenu"
      onKeyDown={(e) => {
        if (e.key === "Escape") props.onDismiss?.();
      }}
      style={{
        position: "fixed",
        left: props.anchor.x,
        top: props.anchor.y,
        zIndex: 1300,
        minWidth: 80,
        background: theme.app.scheme.surface,
        boxShadow: `0 2px 4px ${MENU_SHADOW}`,
        borderRadius: 4,
        border: `1px solid ${outline(theme)}`,
        overflow: "hidden",
      }}
    >
      {props.entries.map((entry, i) => (
        <button
          key={i}
          role="menuitem"
          className="tolmar-menu-row"
          autoFocus={i === 0}
          onClick={entry.onTap}
          style={{
            ...Typography.bodySmall(theme, 10),
            display: "block",
            width: "100%",
            textAlign: "left",
            padding: "6px 12px",
            border: "none",
            background: "transparent",
            cursor: "pointer",
          }}
        >
          {entry.title}
        </button>
      ))}
      <style>{`.tolmar-menu-row:active, .tolmar-menu-row:focus-visible { background: ${theme.app.colors.hover} !important; outline: none; }`}</style>
    </div>
  );
}

// The right-click menu of a selection or field: opens at the pointer, goes
// on Escape or a click elsewhere.
export function useRightClickMenu(entries: readonly RightClickMenuEntry[] | undefined) {
  const [anchor, setAnchor] = useState<Point | null>(null);
  const onContextMenu = entries
    ? (e: React.MouseEvent) => {
        e.preventDefault();
        setAnchor({ x: e.clientX, y: e.clientY });
      }
    : undefined;
  const menu =
    anchor && entries ? (
      <>
        <div
          data-key="rightClickMenuBarrier"
          style={{ position: "fixed", inset: 0, zIndex: 1299 }}
          onClick={() => setAnchor(null)}
          onContextMenu={(e) => {
            e.preventDefault();
            setAnchor(null);
          }}
        />
        <TOLMARSelectableRegionRightClickMenu
          anchor={anchor}
          entries={entries}
          onDismiss={() => setAnchor(null)}
        />
      </>
    ) : null;
  return { onContextMenu, menu };
}

export interface AreaRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

const clampInto = (p: Point, r: AreaRect): Point => ({
  x: Math.min(Math.max(p.x, r.left), r.left + r.width),
  y: Math.min(Math.max(p.y, r.top), r.top + r.height),
});

// Whether a drag from start to end takes the whole area: both ends are
// clamped into it; ends that meet (a click) take nothing. A drag along one
// line of text counts, though its ends lie at one height.
export function dragSelectsAll(area: AreaRect, start: Point, end: Point): boolean {
  const a = clampInto(start, area);
  const b = clampInto(end, area);
  return a.x !== b.x || a.y !== b.y;
}

// Text selected only as a whole: a drag over any of it takes all of it, a
// click takes none, and while all of it is selected, text that changes
// stays selected.
export function TOLMARSelectionArea(props: {
  entries: readonly RightClickMenuEntry[];
  children?: ReactNode;
  testKey?: string;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const dragging = useRef(false);
  const full = useRef(false);
  const { onContextMenu, menu } = useRightClickMenu(props.entries);
  const selectWhole = () => {
    const node = ref.current;
    const selection = window.getSelection();
    if (!node || !selection) return;
    const whole = document.createRange();
    whole.selectNodeContents(node);
    selection.removeAllRanges();
    selection.addRange(whole);
    full.current = true;
  };
  // A selection made otherwise (the keyboard) that reaches into the area.
  const selectAllIfTouched = () => {
    const node = ref.current;
    const selection = window.getSelection();
    if (!node || !selection || selection.isCollapsed) return;
    if (selection.getRangeAt(0).intersectsNode(node)) selectWhole();
  };
  const finishDrag = (start: Point, up: MouseEvent) => {
    dragging.current = false;
    const node = ref.current;
    if (!node) return;
    const box = node.getBoundingClientRect();
    const area = { left: box.left, top: box.top, width: box.width, height: box.height };
    if (dragSelectsAll(area, start, { x: up.clientX, y: up.clientY })) selectWhole();
    else {
      full.current = false;
      window.getSelection()?.removeAllRanges();
    }
  };
  useLayoutEffect(() => {
    const node = ref.current;
    const selection = window.getSelection();
    if (!full.current || !node || !selection) return;
    if (selection.rangeCount > 0 && selection.getRangeAt(0).intersectsNode(node)) selectWhole();
    else full.current = false;
  });
  return (
    <div
      ref={ref}
      data-key={props.testKey}
      style={{ userSelect: "text" }}
      onMouseDown={(e) => {
        if (e.button !== 0) return;
        const start = { x: e.clientX, y: e.clientY };
        // The drag may end outside the area.
        window.addEventListener("mouseup", (up) => finishDrag(start, up), { once: true });
        dragging.current = true;
      }}
      onMouseUp={() => {
        if (!dragging.current) selectAllIfTouched();
      }}
      onContextMenu={(e) => {
        selectAllIfTouched();
        onContextMenu?.(e);
      }}
    >
      {props.children}
      {menu}
    </div>
  );
}

export const TOOLBAR_HEIGHT = 83;
const WINDOW_MARGIN = 8;

// Where the context toolbar goes: above the anchor near the window's
// bottom edge, otherwise below.
export function toolbarPlacement(
  anchorAbove: Point,
  anchorBelow: Point,
  window: { width: number; height: number },
  toolbarHeight = TOOLBAR_HEIGHT,
): { x: number; y: number; above: boolean } {
  const above = anchorAbove.y >= window.height - toolbarHeight;
  const anchor = above ? anchorAbove : anchorBelow;
  const x = Math.max(WINDOW_MARGIN, Math.min(anchor.x, window.width - WINDOW_MARGIN));
  return { x, y: anchor.y, above };
}

export function CustomSizeTextSelectionToolbar(props: {
  anchorAbove: Point;
  anchorBelow: Point;
  children?: ReactNode;
  toolbarHeight?: number;
}) {
  const theme = useTheme();
  const place = toolbarPlacement(
    props.anchorAbove,
    props.anchorBelow,
    { width: window.innerWidth, height: window.innerHeight },
    props.toolbarHeight,
  );
  return (
    <div
      role="menu"
      style={{
        ...getCustomDecoration(theme, { withShadow: true }),
        position: "fixed",
        left: place.x,
        top: place.y,
        transform: place.above ? "translateY(-100%)" : undefined,
        maxWidth: `calc(100vw - ${2 * WINDOW_MARGIN}px)`,
        display: "flex",
        flexDirection: "column",
        alignItems: "flex-start",
        zIndex: 1300,
      }}
    >
      {props.children}
    </div>
  );
}
