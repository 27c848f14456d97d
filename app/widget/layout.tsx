import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { useTheme } from "@mui/material/styles";
import type { PreferencesStore } from "../app_engine";
import { Typography, accent, outline, outlineVariant } from "../theme/style_helpers";

interface Keyed {
  testKey?: string;
}

// The frame of a settings page.
export function PageContent(props: Keyed & { children?: ReactNode }) {
  return (
    <div
      data-key={props.testKey}
      style={{
        boxSizing: "border-box",
        width: "100%",
        height: "100%",
        padding: "12px 20px 0",
        display: "flex",
        flexDirection: "column",
        minHeight: 0,
      }}
    >
      {props.children}
    </div>
  );
}

// A scrolling page of segments; it always takes scroll gestures, also when
// its content fits.
export function VerticalScrollView(
  props: Keyed & { width?: CSSProperties["width"]; children?: ReactNode },
) {
  return (
    <div
      data-key={props.testKey}
      style={{
        width: props.width,
        height: "100%",
        overflowY: "scroll",
        overscrollBehaviorY: "contain",
        boxSizing: "border-box",
      }}
    >
      {props.children}
    </div>
  );
}

export function ConstrainedSliverList(props: Keyed & { maxWidth: number; children?: ReactNode }) {
  return (
    <div data-key={props.testKey} role="list" style={{ maxWidth: props.maxWidth }}>
      {props.children}
    </div>
  );
}

export function SliverSizedBox(props: { height: number }) {
  return <div aria-hidden="true" style={{ height: props.height, flexShrink: 0 }} />;
}

// A small coloured heading over a bar exactly as wide as its text.
export function UnderlinedTitle(
  props: Keyed & { text: string; fontSize?: number; underlineHeight?: number; color?: string },
) {
  const theme = useTheme();
  const color = props.color ?? accent(theme);
  return (
    <span
      data-key={props.testKey}
      style={{ display: "inline-flex", flexDirection: "column", alignItems: "stretch" }}
    >
      <span style={{ ...Typography.titleSmall(theme, props.fontSize ?? 9), color }}>
        {props.text}
      </span>
      <span style={{ height: props.underlineHeight ?? 3, background: color }} />
    </span>
  );
}

export const RESIZABLE_MIN_WIDTH = 200;

export interface ResizeState {
  width: number;
  // Where the pointer overshot a limit; null while it follows the column.
  overshot: number | null;
}

// One drag update: the column follows the pointer within its limits, and
// after the pointer overshot a limit it follows again only once the pointer
// is back over the point where it overshot.
export function resizeStep(state: ResizeState, d: number, x: number, max: number): ResizeState {
  const min = RESIZABLE_MIN_WIDTH;
  const w = state.width;
  let overshot = state.overshot;
  if ((w >= max && d > 0) || (w <= min && d < 0)) return { width: w, overshot: overshot ?? x };
  if (overshot !== null) {
    if ((w >= max && x < overshot) || (w <= min && x > overshot)) overshot = null;
    else return state;
  }
  return { width: Math.min(max, Math.max(min, w + d)), overshot };
}

export function clampColumnWidth(stored: number | null, max: number): number {
  return Math.min(max, Math.max(RESIZABLE_MIN_WIDTH, stored ?? RESIZABLE_MIN_WIDTH));
}

// A side column whose width the user drags, kept in the preferences.
export function ResizableColumn(
  props: Keyed & {
    children?: ReactNode;
    initialWidth?: number;
    maxWidth: number;
    preferenceKey: string;
    preferences: PreferencesStore;
    label?: string;
  },
) {
  const theme = useTheme();
  const [state, setState] = useState<ResizeState>({
    width: props.initialWidth ?? RESIZABLE_MIN_WIDTH,
    overshot: null,
  });
  const current = useRef(state);
  current.current = state;
  const { preferences, preferenceKey, maxWidth } = props;
  const drag = useRef<{ lastX: number; stop: () => void } | null>(null);
  // After the first frame: the stored width within the limits.
  useEffect(() => {
    let live = true;
    void preferences.getInt(preferenceKey).then((stored) => {
      if (live) setState({ width: clampColumnWidth(stored, maxWidth), overshot: null });
    });
    return () => {
      live = false;
    };
  }, [preferences, preferenceKey, maxWidth]);
  useEffect(() => () => drag.current?.stop(), []);
  const store = (width: number) => void preferences.setInt(preferenceKey, Math.trunc(width));
  const update = (next: ResizeState) => {
    current.current = next;
    setState(next);
  };
  const KEY_STEP = 10;
  return (
    <div data-key={props.testKey} style={{ display: "flex", height: "100%", flexShrink: 0 }}>
      <div style={{ width: state.width, minWidth: 0, overflow: "hidden" }}>{props.children}</div>
      <div
        data-key={props.testKey && props.testKey + "Handle"}
        role="separator"
        aria-orientation="vertical"
        aria-label={props.label}
        aria-valuemin={RESIZABLE_MIN_WIDTH}
        aria-valuemax={maxWidth}
        aria-valuenow={Math.trunc(state.width)}
        tabIndex={0}
        style={{
          width: 8,
          cursor: "col-resize",
          display: "flex",
          justifyContent: "center",
          flexShrink: 0,
          outline: "none",
        }}
        onMouseDown={(e) => {
          if (e.button !== 0) return;
          e.preventDefault();
          const move = (m: MouseEvent) => {
            const d = drag.current;
            if (!d) return;
            const dx = m.clientX - d.lastX;
            d.lastX = m.clientX;
            update(resizeStep(current.current, dx, m.clientX, maxWidth));
          };
          const up = () => {
            drag.current?.stop();
            store(current.current.width);
          };
          window.addEventListener("mousemove", move);
          window.addEventListener("mouseup", up);
          drag.current = {
            lastX: e.clientX,
            stop: () => {
              window.removeEventListener("mousemove", move);
              window.removeEventListener("mouseup", up);
              drag.current = null;
            },
          };
          update({ ...current.current, overshot: null });
        }}
        // The keyboard moves the handle in steps; each step is a whole drag.
        onKeyDown={(e) => {
          const d = e.key === "ArrowRight" ? KEY_STEP : e.key === "ArrowLeft" ? -KEY_STEP : 0;
          if (!d) return;
          e.preventDefault();
          const width = Math.min(
            maxWidth,
            Math.max(RESIZABLE_MIN_WIDTH, current.current.width + d),
          );
          update({ width, overshot: null });
          store(width);
        }}
      >
        <div style={{ width: 1, height: "100%", background: outline(theme) }} />
      </div>
    </div>
  );
}

export type SortDirection = "ascending" | "descending";

// Header and cell boxes: a third of the width less 24 (0.33 W - 24).
export const dataTableCellWidth = (tableWidth: number) => 0.33 * tableWidth - 24;
const CELL_WIDTH = "calc(33% - 24px)";

// A table of equal columns. Sorting and selection belong to the owner: the
// table reports header and row taps and shows what the owner says.
export function DataTableLayout(
  props: Keyed & {
    columns: readonly string[];
    rowCount: number;
    rowBuilder: (row: number) => readonly ReactNode[];
    sortColumn?: number;
    sortDirection?: SortDirection;
    onSort?: (column: number) => void;
    selectedRow?: number | null;
    onSelectRow?: (row: number) => void;
  },
) {
  const theme = useTheme();
  const header = Typography.labelSmall(theme);
  const divider = `1px solid ${theme.app.colors.divider}`;
  const rowStyle: CSSProperties = {
    display: "flex",
    columnGap: 16,
    alignItems: "center",
    borderBottom: divider,
    minHeight: 40,
  };
  const selectedBg = theme.app.scheme.brightness === "dark" ? "#1D2346" : "#EDF6FF";
  const select = props.onSelectRow;
  return (
    <div data-key={props.testKey} role="table" style={{ width: "100%" }}>
      <div role="row" style={{ ...rowStyle, minHeight: 32 }}>
        {props.columns.map((title, c) => {
          const sorted = props.sortColumn === c ? (props.sortDirection ?? "ascending") : undefined;
          const sortable = !!props.onSort;
          return (
            <div
              key={c}
              role="columnheader"
              aria-sort={sorted ?? (sortable ? "none" : undefined)}
              tabIndex={sortable ? 0 : undefined}
              data-key={props.testKey && `${props.testKey}Header${c}`}
              onClick={() => props.onSort?.(c)}
              onKeyDown={(e) => {
                if (sortable && (e.key === "Enter" || e.key === " ")) {
                  e.preventDefault();
                  props.onSort?.(c);
                }
              }}
              style={{
                ...header,
                width: CELL_WIDTH,
                color: props.rowCount === 0 ? outlineVariant(theme) : header.color,
                cursor: sortable ? "pointer" : undefined,
                userSelect: "none",
              }}
            >
              {title}
              {sorted && <span aria-hidden="true">{sorted === "ascending" ? " ▲" : " ▼"}</span>}
            </div>
          );
        })}
      </div>
      {Array.from({ length: props.rowCount }, (_, r) => {
        const selected = props.selectedRow === r;
        return (
          <div
            key={r}
            role="row"
            aria-selected={select ? selected : undefined}
            tabIndex={select ? 0 : undefined}
            data-key={props.testKey && `${props.testKey}Row${r}`}
            onClick={() => select?.(r)}
            onKeyDown={(e) => {
              if (!select) return;
              if (e.key === "Enter" || e.key === " ") {
                e.preventDefault();
                select(r);
              } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
                e.preventDefault();
                const next = r + (e.key === "ArrowDown" ? 1 : -1);
                if (next < 0 || next >= props.rowCount) return;
                select(next);
                const rows =
                  e.currentTarget.parentElement?.querySelectorAll("[role=row][tabindex]");
                (rows?.[next] as HTMLElement | undefined)?.focus();
              }
            }}
            style={{
              ...rowStyle,
              ...Typography.bodySmall(theme, 12),
              background: selected ? selectedBg : undefined,
              cursor: select ? "pointer" : undefined,
            }}
          >
            {props.rowBuilder(r).map((cell, c) => (
              <div key={c} role="cell" style={{ width: CELL_WIDTH, minWidth: 0 }}>
                {cell}
              </div>
            ))}
          </div>
        );
      })}
    </div>
  );
}

export interface TableSort {
  column: number;
  direction: SortDirection;
}

// A tap on the sorted column turns its direction; another column sorts
// ascending.
export function nextSort(current: TableSort | null, column: number): TableSort {
  if (current?.column === column)
    return { column, direction: current.direction === "ascending" ? "descending" : "ascending" };
  return { column, direction: "ascending" };
}

// Rows in the order of a sort, compared as text in the user's language;
// numbers inside the text compare by value. Equal rows keep their order.
export function sortedRows<T>(
  rows: readonly T[],
  sort: TableSort | null,
  cellText: (row: T, column: number) => string,
  locale?: string,
): T[] {
  if (!sort) return [...rows];
  const collator = new Intl.Collator(locale, { numeric: true, sensitivity: "base" });
  const sign = sort.direction === "ascending" ? 1 : -1;
  return [...rows].sort(
    (a, b) => sign * collator.compare(cellText(a, sort.column), cellText(b, sort.column)),
  );
}
