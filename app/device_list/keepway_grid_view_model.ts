import type { PreferencesStore } from "../app_engine";
import { Model } from "../model/model";
import { PageController } from "../model/page_controller";
import type { Size } from "../utils/geometry";
import { saveInBackground } from "../utils/preference_values";
import { tilesAlong } from "./device_list_grid_delegate";
import type { DeviceViewModel } from "./device_view_model";
import { GRID_DEFAULT_MAX_DEVICES, type KeepwayListener, type KeepwayModel } from "./keepway_model";
import { slicePages } from "./keepway_list_view_model";

export const SCROLLABLE_GRID_VIEW_KEY = "serverUiScrollableGridView";
export const GRID_ZOOM_LEVEL_KEY = "serverUiGridZoomLevel";

export const MIN_ZOOM = 1.0;
export const MAX_ZOOM = 2.0;
export const ZOOM_STEP = 0.25;

// The device list shown as tiles: one scrolling grid, or pages of as many
// tiles as fit the view at the zoom level.
export class KeepwayGridViewModel extends Model implements KeepwayListener {
  readonly pageController = new PageController(0);
  private scrollable = true;
  private zoom = MIN_ZOOM;
  private pageIndex = 0;
  private deviceList: readonly DeviceViewModel[] = [];
  // The page's size before it is measured (and where it measures nothing).
  static readonly defaultViewSize: Size = { width: 1280, height: 720 };
  private size: Size = KeepwayGridViewModel.defaultViewSize;
  private startUp: Promise<void> | null = null;
  // No stored choice of scrolling or pages: the first list decides.
  private scrollUndecided = false;
  private firstListCount: number | null = null;

  constructor(
    private readonly prefs: PreferencesStore,
    private readonly log: (...args: unknown[]) => void = console.error,
  ) {
    super();
  }

  get scrollableGrid(): boolean {
    return this.scrollable;
  }
  get zoomLevel(): number {
    return this.zoom;
  }
  get devices(): readonly DeviceViewModel[] {
    return this.deviceList;
  }
  get viewSize(): Size {
    return this.size;
  }
  get currentGridPageIndex(): number {
    return this.getCurrentGridPageIndex();
  }

  // Rows are counted with the tile's width too (131, not the row pitch of
  // 126), so a page keeps spare room below its last row.
  get devicesPerGridPage(): number {
    return tilesAlong(this.size.width, this.zoom) * tilesAlong(this.size.height, this.zoom);
  }

  get totalGridPages(): number {
    return this.getTotalGridPages();
  }

  get gridPages(): DeviceViewModel[][] {
    return slicePages(this.deviceList, this.devicesPerGridPage);
  }

  // One grid page, cut from the list alone; undefined when there is none.
  gridPageAt(index: number): readonly DeviceViewModel[] | undefined {
    const size = Math.max(1, this.devicesPerGridPage);
    const start = index * size;
    if (index < 0 || start >= this.deviceList.length) return undefined;
    return this.deviceList.slice(start, start + size);
  }

  // Once per window: the device list's start and the grid view's first
  // showing both ask for it.
  initDeviceList(): Promise<void> {
    this.startUp ??= this.start();
    return this.startUp;
  }

  private async start(): Promise<void> {
    this.notify();
    const stored = await this.prefs.getBool(SCROLLABLE_GRID_VIEW_KEY);
    if (stored !== null) this.scrollable = stored;
    else if (this.firstListCount !== null)
      this.scrollable = this.firstListCount <= GRID_DEFAULT_MAX_DEVICES;
    else this.scrollUndecided = true;
    this.notify();
    const zoom = await this.prefs.getDouble(GRID_ZOOM_LEVEL_KEY);
    // Only a zoom of the control's range: another would size tiles to nothing.
    if (zoom !== null && zoom >= MIN_ZOOM && zoom <= MAX_ZOOM) this.zoom = zoom;
    this.notify();
  }

  keepwayModelChanged(model: KeepwayModel): void {
    this.deviceList = model.getServers();
    if (model.hasList && this.firstListCount === null) {
      this.firstListCount = this.deviceList.length;
      if (this.scrollUndecided) this.scrollable = this.firstListCount <= GRID_DEFAULT_MAX_DEVICES;
      this.scrollUndecided = false;
    }
    this.notify();
  }

  resetPages(): void {
    this.updateCurrentGridPageIndex(0);
    this.notify();
  }

  // The page's full width and its height less the bottom bar; no
  // notification.
  setViewSize(width: number, height: number): void {
    if (width === this.size.width && height === this.size.height) return;
    this.size = { width, height };
    this.notify();
  }

  getTotalGridPages(): number {
    const n = this.deviceList.length;
    return n === 0 ? 1 : Math.ceil(n / this.devicesPerGridPage);
  }

  // Pages are computed on demand from the list, the view and the zoom.
  recalculateGridViewPages(): DeviceViewModel[][] {
    return this.gridPages;
  }

  updateCurrentGridPageIndex(index: number, shouldNotify = true): void {
    this.pageIndex = Math.max(0, Math.min(index, this.getTotalGridPages() - 1));
    this.pageController.jumpToPage(this.pageIndex);
    if (shouldNotify) this.notify();
  }

  // Brought back to the last page when the list or the view has shrunk.
  getCurrentGridPageIndex(): number {
    this.pageIndex = Math.max(0, Math.min(this.pageIndex, this.getTotalGridPages() - 1));
    return this.pageIndex;
  }

  increaseZoom(): void {
    if (this.zoom >= MAX_ZOOM) return;
    this.setZoom(this.zoom + ZOOM_STEP);
  }

  decreaseZoom(): void {
    if (this.zoom <= MIN_ZOOM) return;
    this.setZoom(this.zoom - ZOOM_STEP);
  }

  setGridScrollable(value: boolean): void {
    this.scrollable = value;
    this.save(this.prefs.setBool(SCROLLABLE_GRID_VIEW_KEY, value));
    this.notify();
  }

  private setZoom(zoom: number): void {
    this.zoom = zoom;
    this.save(this.prefs.setDouble(GRID_ZOOM_LEVEL_KEY, zoom));
    this.notify();
  }

  private save(write: Promise<void>): void {
    saveInBackground(write, this.log, "Device grid preferences:");
  }
}
