import type { PreferencesStore } from "../app_engine";
import { Model } from "../model/model";
import { PageController } from "../model/page_controller";
import { readMemberList, saveInBackground } from "../utils/preference_values";
import type { DeviceViewModel } from "./device_view_model";
import {
  LIST_DISPLAY_OPTIONS,
  type KeepwayListener,
  type KeepwayModel,
  type ListDisplayOptions,
} from "./keepway_model";

export const LIST_DEVICES_PER_PAGE_KEY = "serverUiListDevicesPerPage";
export const LIST_OPTIONS_KEY = "serverUiListOptions";
export const LIST_OPTIONS_ORDER_KEY = "serverUiListOptionsOrder";

export const DEFAULT_DEVICES_PER_PAGE = 7;
// The rows-a-page control never offers more.
export const MAX_DEVICES_PER_PAGE = 50;

// The widths of the shown columns, so that titles and rows line up: the
// actions column as wide as its two buttons, the others equal shares of the
// rest, but with five columns or more the name column takes 100 from the
// others. The widths add up to the width.
export const KeepwayListViewCalculations = {
  NAME_EXTRA: 100,
  // Two 23 px buttons, the gap between them and the room at the right.
  ACTIONS_WIDTH: 82,

  columnWidths(width: number, shown: readonly ListDisplayOptions[]): number[] {
    const n = shown.length;
    if (n === 0) return [];
    const fixedActions = n > 1 && shown.includes("actions");
    const actions = fixedActions ? Math.min(width, KeepwayListViewCalculations.ACTIONS_WIDTH) : 0;
    const shared = fixedActions ? n - 1 : n;
    const hasName = n >= 5 && shown.includes("name");
    const extra = hasName ? KeepwayListViewCalculations.NAME_EXTRA : 0;
    const share = (width - actions - extra) / shared;
    return shown.map((c) =>
      fixedActions && c === "actions" ? actions : share + (hasName && c === "name" ? extra : 0),
    );
  },
};

// Consecutive slices of size (at least 1); the last holds the rest.
export function slicePages<T>(items: readonly T[], size: number): T[][] {
  const pages: T[][] = [];
  for (let i = 0; i < items.length; i += size) pages.push(items.slice(i, i + size));
  return pages;
}

// The device list shown as rows: pages of devicesPerPage rows, and which
// columns show in which order.
export class KeepwayListViewModel extends Model implements KeepwayListener {
  readonly pageController = new PageController(0);
  private order: ListDisplayOptions[] = [...LIST_DISPLAY_OPTIONS];
  private selected: ListDisplayOptions[] = [...LIST_DISPLAY_OPTIONS];
  private perPage = DEFAULT_DEVICES_PER_PAGE;
  // A number the user chose (stored): the page no longer follows the window.
  private chosen = false;
  private pageIndex = 0;
  private deviceList: readonly DeviceViewModel[] = [];
  private unfiltered = 0;
  // Cut only when asked for: the page shows one page, not a thousand.
  private pageList: DeviceViewModel[][] | null = null;
  private startUp: Promise<void> | null = null;

  constructor(
    private readonly prefs: PreferencesStore,
    private readonly log: (...args: unknown[]) => void = console.error,
  ) {
    super();
  }

  get devices(): readonly DeviceViewModel[] {
    return this.deviceList;
  }
  get devicesPerPage(): number {
    return this.perPage;
  }
  get totalUnfilteredServers(): number {
    return this.unfiltered;
  }
  get totalPages(): number {
    return this.getTotalPages();
  }
  get pages(): readonly (readonly DeviceViewModel[])[] {
    this.pageList ??= slicePages(this.deviceList, this.perPage);
    return this.pageList;
  }
  // One page, cut from the list alone; undefined when there is no such page.
  pageAt(index: number): readonly DeviceViewModel[] | undefined {
    if (this.pageList) return this.pageList[index];
    const start = index * this.perPage;
    if (index < 0 || start >= this.deviceList.length) return undefined;
    return this.deviceList.slice(start, start + this.perPage);
  }
  // Brought back to the last page when the list has shrunk under it.
  get currentPageIndex(): number {
    this.pageIndex = Math.max(0, Math.min(this.pageIndex, this.getTotalPages() - 1));
    return this.pageIndex;
  }
  get selectedDisplayOptions(): readonly ListDisplayOptions[] {
    return this.selected;
  }
  get optionsOrder(): readonly ListDisplayOptions[] {
    return this.order;
  }

  // Once per window: the device list's start and the list view's first
  // showing both ask for it.
  initDeviceList(): Promise<void> {
    this.startUp ??= this.start();
    return this.startUp;
  }

  private async start(): Promise<void> {
    this.recalculateListViewPages();
    this.notify();
    const perPage = await this.prefs.getInt(LIST_DEVICES_PER_PAGE_KEY);
    // A stored 0 or below would leave no row a page.
    if (perPage !== null) {
      this.perPage = Math.max(1, perPage);
      this.chosen = true;
    }
    this.recalculateListViewPages();
    this.notify();
    this.selected =
      (await readMemberList(this.prefs, LIST_OPTIONS_KEY, LIST_DISPLAY_OPTIONS)) ?? this.selected;
    this.notify();
    this.order =
      (await readMemberList(this.prefs, LIST_OPTIONS_ORDER_KEY, LIST_DISPLAY_OPTIONS)) ??
      this.order;
    this.notify();
  }

  keepwayModelChanged(model: KeepwayModel): void {
    this.deviceList = model.getServers();
    this.unfiltered = model.totalUnfilteredServers;
    this.recalculateListViewPages();
    this.notify();
  }

  resetPages(): void {
    this.recalculateListViewPages();
    this.updateCurrentPageIndex(0);
    this.notify();
  }

  getTotalPages(): number {
    const n = this.deviceList.length;
    return n === 0 ? 1 : Math.ceil(n / Math.min(n, this.perPage));
  }

  recalculateListViewPages(): void {
    this.pageList = null;
  }

  updateCurrentPageIndex(index: number): void {
    this.pageIndex = Math.max(0, Math.min(index, this.getTotalPages() - 1));
    this.pageController.jumpToPage(this.pageIndex);
    this.notify();
  }

  // Until the user chooses a number, a page holds the rows that fit the
  // list's box (a fixed 7 left most of a window empty, and made 1,429 pages
  // of 10,001 devices); the first row shown stays on the page shown.
  fitRows(rows: number): void {
    if (this.chosen || !(rows >= 1)) return;
    const n = Math.min(Math.trunc(rows), MAX_DEVICES_PER_PAGE);
    if (n === this.perPage) return;
    const firstShown = this.pageIndex * this.perPage;
    this.perPage = n;
    this.recalculateListViewPages();
    this.updateCurrentPageIndex(Math.floor(firstShown / n));
  }

  // At least 1, and never more than the unfiltered list holds or 50; with
  // no devices known still 1.
  setDevicesPerPage(n: number): void {
    if (Number.isNaN(n)) return;
    this.chosen = true;
    const wanted = Math.max(1, Math.trunc(n));
    this.perPage = Math.max(1, Math.min(wanted, this.unfiltered, MAX_DEVICES_PER_PAGE));
    this.recalculateListViewPages();
    this.updateCurrentPageIndex(this.pageIndex);
    this.save(this.prefs.setInt(LIST_DEVICES_PER_PAGE_KEY, this.perPage));
    this.notify();
  }

  increaseDevicesPerPage(): void {
    this.setDevicesPerPage(this.perPage + 1);
  }

  decreaseDevicesPerPage(): void {
    this.setDevicesPerPage(this.perPage - 1);
  }

  // The shown columns in display order, each once.
  getOrderedSelectedOptions(): ListDisplayOptions[] {
    return this.order.filter((c, i) => this.selected.includes(c) && this.order.indexOf(c) === i);
  }

  setSelectedOptions(column: ListDisplayOptions): void {
    if (this.selected.includes(column)) this.selected = this.selected.filter((c) => c !== column);
    else this.selected.push(column);
    this.save(this.prefs.setStringList(LIST_OPTIONS_KEY, this.selected));
    this.notify();
  }

  // The new index counts positions before the column is taken out, as a
  // reorderable menu reports it.
  updateOptionsOrder(oldIndex: number, newIndex: number): void {
    if (oldIndex < 0 || oldIndex >= this.order.length) return;
    const [column] = this.order.splice(oldIndex, 1);
    const at = oldIndex < newIndex ? newIndex - 1 : newIndex;
    this.order.splice(Math.max(0, Math.min(at, this.order.length)), 0, column!);
    this.save(this.prefs.setStringList(LIST_OPTIONS_ORDER_KEY, this.order));
    this.notify();
  }

  getServerDetailsMap(page: number, index: number): Map<ListDisplayOptions, string | null> {
    const device = this.pageAt(page)?.[index];
    const details = new Map<ListDisplayOptions, string | null>();
    if (!device) return details;
    details.set("name", device.name);
    details.set("status", device.status);
    details.set("lastSeen", device.lastSeen);
    details.set("os", device.os);
    details.set("version", device.serverVersion);
    return details;
  }

  private save(write: Promise<void>): void {
    saveInBackground(write, this.log, "Device list preferences:");
  }
}
