import { memo, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import CircularProgress from "@mui/material/CircularProgress";
import { useTheme } from "@mui/material/styles";
import { useSize } from "../utils/use_size";
import {
  mdiArrowDown,
  mdiArrowUp,
  mdiMagnifyMinusOutline,
  mdiMagnifyPlusOutline,
  mdiSwapVertical,
} from "@mdi/js";
import { ActiveFilterButtonSelector, DeviceListFilterSelector } from "./device_list_filters";
import {
  DevicePerPageSelector,
  GridDisplayOptions,
  ListSectionOptions,
  ViewOptionSelector,
} from "./view_options";
import { MdiIcon, OsIcon } from "./device_parts";
import { GridDeviceLayout } from "./grid_device_layout";
import { DEVICE_ROW_CLASS, ListDeviceLayout, ROW_HEIGHT } from "./list_device_layout";
import { DeviceListTipPicture, NoDevicesPicture, ServerLockedPicture } from "./device_pictures";
import { DeviceDragModel } from "./device_drag";
import type { DeviceViewModel } from "./device_view_model";
import { DeviceListGridDelegate } from "./device_list_grid_delegate";
import { KeepwayGridViewModel } from "./keepway_grid_view_model";
import { KeepwayListViewCalculations, KeepwayListViewModel } from "./keepway_list_view_model";
import { KeepwayModel, type ListDisplayOptions } from "./keepway_model";
import { ScopesModel } from "./scopes_model";
import { useL10n, type AppLocalizations } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { useModel } from "../model/use_model";
import { AppNavigationViewModel } from "../navigation/app_navigation_view_model";
import { Typography, accent, fade, outline, outlineVariant } from "../theme/style_helpers";
import { ACCENT_BLUE, MENU_SHADOW } from "../theme/theme_provider";
import { Clickable } from "../widget/buttons";
import { FirstRunTip } from "../widget/first_run_tips";
import { OverflowText } from "../widget/indicators";
import { nextSort, type TableSort } from "../widget/layout";
import { ListPageIndicator, keepwayBottomBar } from "./list_page_indicator";

const MENU_BAR_HEIGHT = 27;
const SUB_MENU_BAR_HEIGHT = 41;
const TITLES_HEIGHT = 30;
export const BOTTOM_BAR_HEIGHT = 50;
const GRID_TOP = 25;
const GRID_BOTTOM = 8;
// Rows of tiles drawn beyond the visible ones, above and below.
const OVERSCAN_ROWS = 2;

export function columnTitle(l10n: AppLocalizations, column: ListDisplayOptions): string {
  switch (column) {
    case "name":
      return l10n.kw_list_option_device;
    case "status":
      return l10n.kw_list_option_status;
    case "lastSeen":
      return l10n.kw_list_option_last_seen;
    case "os":
      return l10n.kw_list_option_os;
    case "version":
      return l10n.kw_list_option_version;
    case "actions":
      return l10n.kw_list_option_actions;
  }
}

// The array of the last render while each element is the same.
function useSameArray<T>(next: readonly T[]): readonly T[] {
  const last = useRef(next);
  const prev = last.current;
  if (prev.length !== next.length || prev.some((v, i) => v !== next[i])) last.current = next;
  return last.current;
}

// The spinner beside the title while the address book builds its cache.
function BuildingCacheIndicator() {
  return (
    <span data-key="keepwayBusy" style={{ display: "inline-flex", marginLeft: 12 }}>
      <CircularProgress size={15} thickness={5} />
    </span>
  );
}

function ZoomButton(props: {
  testKey: string;
  label: string;
  path: string;
  enabled: boolean;
  onTap: () => void;
}) {
  const theme = useTheme();
  return (
    <Clickable
      testKey={props.testKey}
      label={props.label}
      enabled={props.enabled}
      onTap={props.onTap}
      style={{ alignItems: "center", height: 25 }}
    >
      <MdiIcon
        path={props.path}
        size={18}
        color={props.enabled ? outlineVariant(theme) : fade(outlineVariant(theme), 0.4)}
      />
    </Clickable>
  );
}

function DeviceListMenuBar(props: { busy: boolean; grid: boolean }) {
  const theme = useTheme();
  const l10n = useL10n();
  const gridModel = useProvided(KeepwayGridViewModel);
  return (
    <div
      data-key="keepwayMenuBar"
      style={{ height: MENU_BAR_HEIGHT, display: "flex", alignItems: "center", flex: "none" }}
    >
      <span data-key="keepwayTitle" style={{ ...Typography.titleMedium(theme, 18) }}>
        {l10n.kw_device_list_title}
      </span>
      {props.busy && <BuildingCacheIndicator />}
      <span style={{ flex: 1 }} />
      <span
        data-key="keepwayMenuBarControls"
        style={{ display: "flex", alignItems: "center", gap: 8 }}
      >
        {props.grid ? (
          <>
            <ZoomButton
              testKey="keepwayZoomOut"
              label={l10n.kw_zoom_out}
              path={mdiMagnifyMinusOutline}
              enabled={gridModel.zoomLevel > 1.0}
              onTap={() => gridModel.decreaseZoom()}
            />
            <ZoomButton
              testKey="keepwayZoomIn"
              label={l10n.kw_zoom_in}
              path={mdiMagnifyPlusOutline}
              enabled={gridModel.zoomLevel < 2.0}
              onTap={() => gridModel.increaseZoom()}
            />
          </>
        ) : (
          <>
            <span style={Typography.bodySmall(theme, 12)}>{l10n.kw_menu_list_items}</span>
            <DevicePerPageSelector />
            <ListSectionOptions />
          </>
        )}
        <ViewOptionSelector />
      </span>
    </div>
  );
}

function DeviceListSubMenuBar(props: { grid: boolean; width: number }) {
  return (
    <div
      data-key="keepwaySubMenuBar"
      style={{
        height: SUB_MENU_BAR_HEIGHT,
        marginTop: 8,
        flex: "none",
        display: "flex",
        alignItems: "center",
        gap: 8,
      }}
    >
      <DeviceListFilterSelector />
      <ActiveFilterButtonSelector width={Math.max(0, props.width - (props.grid ? 198 : 100))} />
      {props.grid && (
        <>
          <span style={{ flex: 1 }} />
          <GridDisplayOptions />
        </>
      )}
    </div>
  );
}

// The column titles; pressing one (its name or its sort icon) sorts by it,
// the other way round when it is the sort column already.
function ListSectionTitles(props: {
  columns: readonly ListDisplayOptions[];
  widths: readonly number[];
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const keepway = useProvided(KeepwayModel);
  const sortIndex = props.columns.indexOf(keepway.sortOption);
  const current: TableSort | null =
    sortIndex >= 0
      ? { column: sortIndex, direction: keepway.sortAscending ? "ascending" : "descending" }
      : null;
  const text = Typography.labelSmall(theme, 11);
  return (
    <div
      data-key="keepwayColumnTitles"
      role="row"
      style={{
        height: TITLES_HEIGHT,
        display: "flex",
        alignItems: "center",
        flex: "none",
        borderBottom: `1px solid ${outline(theme)}`,
      }}
    >
      {props.columns.map((column, i) => {
        const sorted = current?.column === i ? current.direction : undefined;
        return (
          <div
            key={column}
            role="columnheader"
            aria-sort={column === "actions" ? undefined : (sorted ?? "none")}
            style={{
              width: props.widths[i],
              flex: "none",
              boxSizing: "border-box",
              padding: "0 8px",
              display: "flex",
              alignItems: "center",
              gap: 4,
              minWidth: 0,
            }}
          >
            {column !== "actions" && (
              <span
                role="button"
                tabIndex={0}
                aria-label={`${l10n.kw_list_sort} ${columnTitle(l10n, column)}`}
                data-key={`keepwaySort_${column}`}
                style={{
                  display: "inline-flex",
                  alignItems: "center",
                  gap: 4,
                  minWidth: 0,
                  cursor: "pointer",
                }}
                onClick={() => {
                  const next = nextSort(current, i);
                  keepway.sortDevices(column, next.direction === "ascending");
                }}
                onKeyDown={(e) => {
                  if (e.key === "Enter" || e.key === " ") {
                    e.preventDefault();
                    e.currentTarget.click();
                  }
                }}
              >
                <OverflowText text={columnTitle(l10n, column)} style={text} />
                <span style={{ display: "inline-flex", flex: "none" }}>
                  <MdiIcon
                    path={
                      sorted === "ascending"
                        ? mdiArrowUp
                        : sorted === "descending"
                          ? mdiArrowDown
                          : mdiSwapVertical
                    }
                    size={13}
                    color={sorted ? ACCENT_BLUE : outlineVariant(theme)}
                  />
                </span>
              </span>
            )}
          </div>
        );
      })}
    </div>
  );
}

// One row in its bordered box. Memoised: the page is drawn again at every
// change of the list or of its filters, and a row whose device, place and
// columns are the same is left as it is.
const DeviceRow = memo(function DeviceRow(props: {
  device: DeviceViewModel;
  columns: readonly ListDisplayOptions[];
  widths: readonly number[];
  draggable: boolean;
  // Its place in the whole list.
  index: number;
  tabStop: boolean;
  border: string;
  onRowFocus: (index: number) => void;
}) {
  const { index, onRowFocus } = props;
  return (
    <div
      style={{ borderBottom: props.border }}
      onFocus={(e) => {
        if ((e.target as HTMLElement).getAttribute("role") === "row") onRowFocus(index);
      }}
    >
      <ListDeviceLayout
        device={props.device}
        columns={props.columns}
        widths={props.widths}
        draggable={props.draggable}
        rowIndex={index + 2}
        tabStop={props.tabStop}
      />
    </div>
  );
});

function KeepwayListView(props: {
  width: number;
  columns: readonly ListDisplayOptions[];
  widths: readonly number[];
  draggable: boolean;
  log: (...args: unknown[]) => void;
}) {
  const theme = useTheme();
  const border = `1px solid ${outline(theme)}`;
  const listModel = useModel(useProvided(KeepwayListViewModel));
  const body = useRef<HTMLDivElement>(null);
  // The row Tab lands on, as a place in the whole list; moved by the keys
  // and by a click, and focused once its page is built.
  const [active, setActive] = useState(0);
  const focusPending = useRef(false);
  useEffect(() => {
    void listModel.initDeviceList();
  }, [listModel]);
  const pageIndex = listModel.currentPageIndex;
  const perPage = listModel.devicesPerPage;
  const total = listModel.devices.length;
  const page = listModel.pageAt(pageIndex);
  const first = pageIndex * perPage;
  // Kept on the page in view, so that Tab always finds a row.
  const current = page ? Math.max(first, Math.min(active, first + page.length - 1)) : 0;
  useEffect(() => {
    if (!focusPending.current) return;
    focusPending.current = false;
    body.current?.querySelector<HTMLElement>(`[aria-rowindex="${current + 2}"]`)?.focus();
  });
  if (!page) {
    props.log("Server list is empty");
    return null;
  }
  const moveTo = (index: number) => {
    const to = Math.max(0, Math.min(index, total - 1));
    const toPage = Math.floor(to / perPage);
    focusPending.current = true;
    setActive(to);
    if (toPage !== pageIndex) listModel.updateCurrentPageIndex(toPage);
  };
  const onKeyDown = (e: React.KeyboardEvent<HTMLDivElement>) => {
    const row = e.target as HTMLElement;
    if (row.getAttribute("role") !== "row") return;
    const moves: Record<string, number> = {
      ArrowDown: current + 1,
      ArrowUp: current - 1,
      PageDown: current + perPage,
      PageUp: current - perPage,
      Home: 0,
      End: total - 1,
    };
    const to = moves[e.key];
    if (to === undefined || e.altKey || e.metaKey) return;
    e.preventDefault();
    moveTo(to);
  };
  return (
    <div
      ref={body}
      data-key="keepwayListView"
      role="rowgroup"
      onKeyDown={onKeyDown}
      style={{ height: "100%", overflowY: "auto" }}
    >
      {/* :focus, not :focus-visible: after a click on a row, the rows the
          arrow keys move to would show no ring. */}
      <style>{`.${DEVICE_ROW_CLASS}:focus { outline: 2px solid ${ACCENT_BLUE}; outline-offset: -2px; }`}</style>
      {page.map((device, i) => (
        <DeviceRow
          key={device.uuid}
          device={device}
          columns={props.columns}
          widths={props.widths}
          draggable={props.draggable}
          index={first + i}
          tabStop={first + i === current}
          border={border}
          onRowFocus={setActive}
        />
      ))}
    </div>
  );
}

// All devices in one scrolling grid; only the rows in view (and a few
// around them) are built, so thousands of devices scroll as smoothly as
// a few.
function ScrollingGrid(props: { width: number; height: number; draggable: boolean }) {
  const gridModel = useProvided(KeepwayGridViewModel);
  const devices = gridModel.devices;
  const delegate = new DeviceListGridDelegate(props.width, gridModel.zoomLevel);
  // The first row in view: a scroll within a row changes nothing that is
  // built, so it builds nothing.
  const [row, setRow] = useState(0);
  const first = Math.max(0, row - OVERSCAN_ROWS);
  const last = row + Math.ceil(props.height / delegate.rowPitch) + 1 + OVERSCAN_ROWS;
  const shown: ReactNode[] = [];
  for (
    let i = first * delegate.columns;
    i < Math.min(devices.length, last * delegate.columns);
    i++
  ) {
    const box = delegate.tile(i);
    const device = devices[i]!;
    shown.push(
      <div key={device.uuid} style={{ position: "absolute", left: box.left, top: box.top }}>
        <GridDeviceLayout device={device} zoom={gridModel.zoomLevel} draggable={props.draggable} />
      </div>,
    );
  }
  return (
    <div
      data-key="keepwayGridScroll"
      onScroll={(e) =>
        setRow(Math.floor(Math.max(0, e.currentTarget.scrollTop - GRID_TOP) / delegate.rowPitch))
      }
      style={{ height: "100%", overflowY: "auto", overflowX: "hidden" }}
    >
      <div
        style={{
          position: "relative",
          height: delegate.extent(devices.length),
          margin: `${GRID_TOP}px 0 ${GRID_BOTTOM}px`,
        }}
      >
        {shown}
      </div>
    </div>
  );
}

function PagedGrid(props: { width: number; draggable: boolean }) {
  const gridModel = useProvided(KeepwayGridViewModel);
  const page = gridModel.gridPageAt(gridModel.getCurrentGridPageIndex());
  if (!page) return null;
  const delegate = new DeviceListGridDelegate(props.width, gridModel.zoomLevel);
  return (
    <div
      style={{ position: "relative", marginTop: GRID_TOP, height: delegate.extent(page.length) }}
    >
      {page.map((device, i) => {
        const box = delegate.tile(i);
        return (
          <div key={device.uuid} style={{ position: "absolute", left: box.left, top: box.top }}>
            <GridDeviceLayout
              device={device}
              zoom={gridModel.zoomLevel}
              draggable={props.draggable}
            />
          </div>
        );
      })}
    </div>
  );
}

function KeepwayGridView(props: { width: number; height: number; draggable: boolean }) {
  const gridModel = useModel(useProvided(KeepwayGridViewModel));
  useEffect(() => {
    void gridModel.initDeviceList();
  }, [gridModel]);
  return (
    <div data-key="keepwayGridView" style={{ height: "100%" }}>
      {gridModel.scrollableGrid ? (
        <ScrollingGrid width={props.width} height={props.height} draggable={props.draggable} />
      ) : (
        <PagedGrid width={props.width} draggable={props.draggable} />
      )}
    </div>
  );
}

function KeepwayPlaceholder(props: { restrictions: readonly string[] }) {
  const theme = useTheme();
  const l10n = useL10n();
  const keepway = useProvided(KeepwayModel);
  const mfa = props.restrictions.includes("2FARequired");
  const [title, desc, link] = mfa
    ? [l10n.kw_m2fa_placeholder_title, l10n.kw_m2fa_placeholder_desc, l10n.kw_m2fa_placeholder_link]
    : [
        l10n.kw_restricted_placeholder_title,
        l10n.kw_restricted_placeholder_desc,
        l10n.kw_restricted_placeholder_link,
      ];
  return (
    <Centred testKey="keepwayRestricted">
      <ServerLockedPicture color={outlineVariant(theme)} accent={accent(theme)} />
      <span data-key="keepwayRestrictedTitle" style={Typography.titleMedium(theme, 16)}>
        {title}
      </span>
      <span style={{ ...Typography.bodySmall(theme, 12), maxWidth: 420 }}>{desc}</span>
      <Clickable testKey="keepwayRestrictedLink" label={link} onTap={() => keepway.launchMfaUrl()}>
        <span style={{ ...Typography.titleSmall(theme, 12), color: accent(theme) }}>{link}</span>
      </Clickable>
    </Centred>
  );
}

function EmptyListView() {
  const theme = useTheme();
  const l10n = useL10n();
  return (
    <Centred testKey="keepwayEmpty">
      <NoDevicesPicture color={outlineVariant(theme)} accent={accent(theme)} />
      <span style={Typography.titleMedium(theme, 16)}>{l10n.kw_empty_list_subtitle}</span>
      <span style={{ ...Typography.bodySmall(theme, 12), maxWidth: 420 }}>
        {l10n.kw_empty_list_instruction}
      </span>
    </Centred>
  );
}

// Until the first list arrives: thousands of records take a moment, and
// neither "no devices" nor a list the stored filters would hide is true.
function LoadingListView() {
  const theme = useTheme();
  const l10n = useL10n();
  return (
    <Centred testKey="keepwayLoading">
      <CircularProgress size={28} thickness={4} aria-label={l10n.kw_loading_devices} />
      <span style={Typography.bodySmall(theme, 12)}>{l10n.kw_loading_devices}</span>
    </Centred>
  );
}

function Centred(props: { testKey: string; children: ReactNode }) {
  return (
    <div
      data-key={props.testKey}
      style={{
        height: "100%",
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "center",
        textAlign: "center",
        gap: 8,
      }}
    >
      {props.children}
    </div>
  );
}

// What a dragged device looks like under the pointer: a row's box with its
// icon and name, or the tile's title on a raised card.
function DeviceDragImage(props: { grid: boolean }) {
  const theme = useTheme();
  const drag = useModel(useProvided(DeviceDragModel));
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  const device = drag.device;
  useEffect(() => {
    if (!device) return setAt(null);
    const move = (e: PointerEvent) => setAt({ x: e.clientX, y: e.clientY });
    window.addEventListener("pointermove", move);
    return () => window.removeEventListener("pointermove", move);
  }, [device]);
  if (!device || !at) return null;
  return (
    <div
      data-key="keepwayDragImage"
      style={{
        position: "fixed",
        left: at.x + 8,
        top: at.y + 8,
        width: 150,
        height: props.grid ? 60 : 30,
        boxSizing: "border-box",
        display: "flex",
        alignItems: "center",
        gap: 6,
        padding: "0 8px",
        borderRadius: 4,
        background: theme.app.scheme.surface,
        border: `1px solid ${outline(theme)}`,
        boxShadow: props.grid ? `0 4px 10px ${MENU_SHADOW}` : undefined,
        pointerEvents: "none",
        zIndex: 1500,
        ...Typography.bodySmall(theme, 12),
      }}
    >
      <OsIcon os={device.os} size={14} color={outlineVariant(theme)} />
      <OverflowText text={device.name} />
    </div>
  );
}

// The device list page: title, menu bars, the devices as rows or tiles
// (or why there are none) and the page controls.
export function Keepway(props: { log?: (...args: unknown[]) => void }) {
  const l10n = useL10n();
  const log = props.log ?? console.error;
  const keepway = useModel(useProvided(KeepwayModel));
  const listModel = useModel(useProvided(KeepwayListViewModel));
  const gridModel = useModel(useProvided(KeepwayGridViewModel));
  const scopes = useModel(useProvided(ScopesModel));
  const nav = useModel(useProvided(AppNavigationViewModel));
  const [content, size, measured] = useSize(KeepwayGridViewModel.defaultViewSize);

  // After the first frame; the start-up itself runs once per window.
  useEffect(() => {
    const frame = setTimeout(() => void keepway.initDeviceList(), 0);
    return () => clearTimeout(frame);
  }, [keepway]);

  const grid = keepway.gridView;
  const restrictions = scopes.getSelectedScopeModel()?.restrictions ?? [];
  const devices = keepway.getServers();
  // The same arrays while their contents stay: the rows are memoised on them.
  const columns = useSameArray(listModel.getOrderedSelectedOptions());
  const widths = useSameArray(KeepwayListViewCalculations.columnWidths(size.width, columns));
  const draggable = nav.kwExtraPage === "favorites";
  const loading = !keepway.hasList;
  const bottomBar = !loading && (!grid || !gridModel.scrollableGrid);
  // The content's height is the page's less the bottom bar when it shows;
  // a change renders the grid again, before the frame is painted.
  const viewHeight = bottomBar ? size.height : size.height - BOTTOM_BAR_HEIGHT;
  useLayoutEffect(
    () => gridModel.setViewSize(size.width, viewHeight),
    [gridModel, size.width, viewHeight],
  );
  // The list's rows fit its box, each with its border.
  useLayoutEffect(() => {
    if (measured && !grid) listModel.fitRows(Math.floor(size.height / (ROW_HEIGHT + 1)));
  }, [listModel, measured, grid, size.height]);

  let body: ReactNode;
  if (restrictions.length > 0) body = <KeepwayPlaceholder restrictions={restrictions} />;
  else if (loading) body = <LoadingListView />;
  else if (devices.length === 0) body = <EmptyListView />;
  else if (grid)
    body = <KeepwayGridView width={size.width} height={size.height} draggable={draggable} />;
  else
    body = (
      <KeepwayListView
        width={size.width}
        columns={columns}
        widths={widths}
        draggable={draggable}
        log={log}
      />
    );

  const pager = grid
    ? keepwayBottomBar({
        pageCount: gridModel.getTotalGridPages(),
        index: gridModel.getCurrentGridPageIndex(),
        go: (i) => gridModel.updateCurrentGridPageIndex(i),
      })
    : keepwayBottomBar({
        pageCount: listModel.getTotalPages(),
        index: listModel.currentPageIndex,
        go: (i) => listModel.updateCurrentPageIndex(i),
      });

  return (
    <KwTip1>
      <div
        data-key="keepwayPage"
        data-view={loading ? "loading" : grid ? "grid" : "list"}
        style={{
          height: "100%",
          boxSizing: "border-box",
          padding: "12px 20px 0",
          display: "flex",
          flexDirection: "column",
        }}
      >
        <DeviceListMenuBar busy={keepway.isBusy} grid={grid} />
        <DeviceListSubMenuBar grid={grid} width={size.width} />
        {/* Titles and rows make one grid for assistive technology. */}
        <div
          data-key="keepwayGrid"
          role={grid ? undefined : "grid"}
          aria-label={grid ? undefined : l10n.kw_device_list_title}
          aria-rowcount={grid || loading ? undefined : devices.length + 1}
          style={{ flex: 1, minHeight: 0, display: "flex", flexDirection: "column" }}
        >
          {!grid && <ListSectionTitles columns={columns} widths={widths} />}
          <div ref={content} style={{ flex: 1, minHeight: 0 }}>
            {body}
          </div>
        </div>
        {bottomBar && (
          <div
            data-key={grid ? "gridViewBottomBar" : "listViewBottomBar"}
            style={{
              height: BOTTOM_BAR_HEIGHT,
              flex: "none",
              display: "flex",
              alignItems: "center",
              justifyContent: "center",
            }}
          >
            <ListPageIndicator container={pager} testKey="keepwayPager" />
          </div>
        )}
        <DeviceDragImage grid={grid} />
      </div>
    </KwTip1>
  );
}

// The Keepway sequence's first tip, over the list's upper right.
function KwTip1(props: { children: ReactNode }) {
  const theme = useTheme();
  const l10n = useL10n();
  const onTip = theme.app.scheme.onPrimaryContainer ?? theme.app.scheme.onPrimary;
  return (
    <FirstRunTip
      tip="kwTip1"
      page="keepway"
      title={l10n.kw_tip_1_title}
      subtitle={l10n.kw_tip_1_subtitle}
      showBack
      width={198}
      picture={
        <div style={{ display: "flex", justifyContent: "center" }}>
          <DeviceListTipPicture color={fade(onTip, 0.6)} accent={onTip} width={180} />
        </div>
      }
      bubbleStyle={{ right: 35, top: 103 }}
      style={{ height: "100%" }}
    >
      {props.children}
    </FirstRunTip>
  );
}
