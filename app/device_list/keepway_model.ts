import type { AppEngine, PreferencesStore } from "../app_engine";
import { NULL, Value, asBool, asList, type ChannelValue } from "../engine/channel_value";
import { ChannelCallError, MethodChannel } from "../engine/method_channel";
import { saveFailureKind, saveFailureNoticeOf } from "../model/save_failure_notice";
import { Model } from "../model/model";
import { readMemberList, saveInBackground } from "../utils/preference_values";
import { DeviceViewModel } from "./device_view_model";

export const KEEPWAY_CHANNEL = "com.tessaly.viewer/keepwayChannel";
export const KEEPWAY_FROM_NATIVE_CHANNEL = "com.tessaly.connect/keepwayFromNative";
export const IS_BUSY_CHANNEL = "com.tessaly.connect/isBusyChannel";

// Filter kinds; the index crosses the channel. "none" is never offered or sent.
export const FILTER_OPTIONS = ["name", "status", "os", "serverVersion", "none"] as const;
export type FilterOption = (typeof FILTER_OPTIONS)[number];
const SENT_FILTERS: readonly FilterOption[] = ["name", "status", "os", "serverVersion"];
// The kinds whose values the native side offers from the records.
const OFFERED_FILTERS: readonly FilterOption[] = ["os", "serverVersion"];

// The tag of a whole list, which a selection out of it names: FNV-1a (32
// bits) over each device's uuid followed by a zero byte. The address book's
// uuids are ASCII; a text beyond it makes another tag, so the whole list is
// asked for again, never a wrong one shown.
export function deviceListTag(uuids: Iterable<string>): number {
  let h = 0x811c9dc5;
  for (const u of uuids) {
    for (let i = 0; i < u.length; i++) h = Math.imul(h ^ u.charCodeAt(i), 0x01000193);
    h = Math.imul(h, 0x01000193);
  }
  return h | 0;
}

// List columns, which are also the sort keys.
export const LIST_DISPLAY_OPTIONS = [
  "name",
  "status",
  "lastSeen",
  "os",
  "version",
  "actions",
] as const;
export type ListDisplayOptions = (typeof LIST_DISPLAY_OPTIONS)[number];

export const GRID_VIEW_KEY = "serverUiGridView";
export const FILTER_OPTIONS_KEY = "serverUiFilterOptions";
export const TOTAL_UNFILTERED_SERVERS_KEY = "serverUiListTotalUnfilteredServers";
export const appliedFiltersKey = (kind: FilterOption) => `serverUiFilterBy${kind}Input`;
export const editableFiltersKey = (kind: FilterOption) => `serverUiFilterBy${kind}EditableInput`;

// With no stored choice, a first list of at most this many devices shows
// as a grid (and the grid scrolls), a longer one as a list (and paged).
export const GRID_DEFAULT_MAX_DEVICES = 100;

// The list and grid paging models, told of the device list's changes.
export interface KeepwayListener {
  // The list or its order changed: read getServers again.
  keepwayModelChanged(model: KeepwayModel): void;
  // Back to the first page.
  resetPages(): void;
  // Load the listener's own preferences.
  initDeviceList(): void | Promise<void>;
}

type Compare = (a: DeviceViewModel, b: DeviceViewModel) => number;
const byText =
  (key: (d: DeviceViewModel) => string): Compare =>
  (a, b) => {
    const x = key(a);
    const y = key(b);
    return x < y ? -1 : x > y ? 1 : 0;
  };

const TEXT_KEYS: Partial<Record<ListDisplayOptions, (d: DeviceViewModel) => string>> = {
  status: (d) => d.status,
  os: (d) => d.os,
  version: (d) => d.serverVersion,
};

// Character-code order of the texts (capitals before lower case) and
// numeric order of the seen times; no second key.
export const ListViewOptionsComparator = {
  comparator(column: ListDisplayOptions): Compare | null {
    const key = TEXT_KEYS[column];
    if (key) return byText(key);
    if (column === "lastSeen")
      return (a, b) =>
        a.lastSeenEpoch < b.lastSeenEpoch ? -1 : a.lastSeenEpoch > b.lastSeenEpoch ? 1 : 0;
    return null;
  },

  // A sorted copy, or null for the native order. A column's texts repeat
  // (three states, a few systems and versions), so devices are grouped by
  // text and only the distinct texts are sorted; equal devices keep their
  // order, as a stable sort keeps them.
  sorted(list: readonly DeviceViewModel[], column: ListDisplayOptions): DeviceViewModel[] | null {
    const key = TEXT_KEYS[column];
    if (!key) {
      const compare = ListViewOptionsComparator.comparator(column);
      return compare && [...list].sort(compare);
    }
    const groups = new Map<string, DeviceViewModel[]>();
    for (const d of list) {
      const k = key(d);
      const group = groups.get(k);
      if (group) group.push(d);
      else groups.set(k, [d]);
    }
    const out: DeviceViewModel[] = [];
    for (const k of [...groups.keys()].sort()) for (const d of groups.get(k)!) out.push(d);
    return out;
  },
};

// The main window's device list as the address book delivers it, with its
// order, its filters and the choice of grid or list. The native side owns
// the records and applies the filters; this model keeps copies.
export class KeepwayModel extends Model {
  readonly keepwayListeners: KeepwayListener[] = [];
  // The device on which a favourites action of its menu was last used.
  selectedDevice: DeviceViewModel | null = null;

  private readonly channel: MethodChannel;
  private readonly fromNative: MethodChannel;
  private readonly busyChannel: MethodChannel;
  private readonly prefs: PreferencesStore;
  private readonly log: (...args: unknown[]) => void;

  private serverList: DeviceViewModel[] = [];
  // The last whole list, which a selection picks from, and its tag once
  // a selection asked for it.
  private whole: readonly DeviceViewModel[] = [];
  private wholeTag: number | null = null;
  private sorted: DeviceViewModel[] = [];
  private sortColumn: ListDisplayOptions = "name";
  private ascending = true;
  private grid = true;
  private options: FilterOption[] = [];
  private applied = new Map<FilterOption, string[]>();
  private editable = new Map<FilterOption, string[]>();
  private offered = new Map<FilterOption, string[]>();
  private unfiltered = 0;
  private busy = true;
  // The native side has said whether it fetches a directory.
  private busyReported = false;
  // The start-up's reads, once per window whoever asks for them.
  private startUp: Promise<void> | null = null;
  // The start-up asked for its list (directly or through the stored
  // filters); the first list after that is the first one shown.
  private listRequested = false;
  private firstList = false;
  // No stored choice of grid or list: the first list decides.
  private viewUndecided = false;

  constructor(engine: AppEngine) {
    super();
    this.prefs = engine.preferences;
    this.log = engine.log;
    this.channel = new MethodChannel(engine.messenger, KEEPWAY_CHANNEL);
    this.fromNative = new MethodChannel(engine.messenger, KEEPWAY_FROM_NATIVE_CHANNEL);
    this.fromNative.setReadingHandler("updateServerList", (args) => {
      this.updateServerList(DeviceViewModel.readList(args, this.channel));
      return NULL;
    });
    this.fromNative.setHandler("updateServerSelection", (args) => {
      this.takeSelection(args);
      return NULL;
    });
    // A record change the address book could not save, and why; the list
    // keeps what was saved.
    this.fromNative.setHandler("saveFailed", (args) => {
      saveFailureNoticeOf(engine).show(saveFailureKind(args.kind === "string" ? args.value : null));
      return NULL;
    });
    this.busyChannel = new MethodChannel(engine.messenger, IS_BUSY_CHANNEL);
    // Seen at the model's next notification.
    this.busyChannel.setHandler("isBusy", (args) => {
      this.busy = asBool(args);
      this.busyReported = true;
      return NULL;
    });
  }

  get servers(): readonly DeviceViewModel[] {
    return this.serverList;
  }
  get sortedServers(): readonly DeviceViewModel[] {
    return this.sorted;
  }
  get sortOption(): ListDisplayOptions {
    return this.sortColumn;
  }
  get sortAscending(): boolean {
    return this.ascending;
  }
  get gridView(): boolean {
    return this.grid;
  }
  get filterOptions(): readonly FilterOption[] {
    return this.options;
  }
  get appliedFilters(): ReadonlyMap<FilterOption, readonly string[]> {
    return this.applied;
  }
  get editableFilters(): ReadonlyMap<FilterOption, readonly string[]> {
    return this.editable;
  }
  get filterValues(): ReadonlyMap<FilterOption, readonly string[]> {
    return this.offered;
  }
  get totalUnfilteredServers(): number {
    return this.unfiltered;
  }
  get isBusy(): boolean {
    return this.busy;
  }
  // The start-up's list has arrived: until then the page shows that it
  // loads, not an empty list nor one the stored filters would not show.
  get hasList(): boolean {
    return this.firstList;
  }

  // The devices in the order shown. The native order is the name order, so
  // only the other columns are sorted; descending is always the ascending
  // order reversed.
  // The same array until the list or its order changes: every render of
  // the page reads it.
  getServers(): readonly DeviceViewModel[] {
    if (this.shown) return this.shown;
    const list = this.sortColumn === "name" ? this.serverList : this.sorted;
    this.shown = this.ascending ? list : [...list].reverse();
    return this.shown;
  }
  private shown: readonly DeviceViewModel[] | null = null;

  // The device list's start: its choices from the preferences, then the
  // list itself, asked for directly or through the stored filters. It runs
  // once per window: the page and the favourites panel both ask for it, at
  // every mount.
  initDeviceList(): Promise<void> {
    this.startUp ??= this.start();
    return this.startUp;
  }

  private async start(): Promise<void> {
    const stored = await this.prefs.getBool(GRID_VIEW_KEY);
    if (stored !== null) this.grid = stored;
    else if (this.firstList) this.grid = this.serverList.length <= GRID_DEFAULT_MAX_DEVICES;
    else this.viewUndecided = true;
    const listeners = [...this.keepwayListeners].map((l) => l.initDeviceList());
    this.options = (await readMemberList(this.prefs, FILTER_OPTIONS_KEY, FILTER_OPTIONS)) ?? [
      ...this.options,
    ];
    for (const kind of this.options) {
      const applied = await this.prefs.getStringList(appliedFiltersKey(kind));
      if (applied !== null) this.applied.set(kind, applied);
      const editable = await this.prefs.getStringList(editableFiltersKey(kind));
      if (editable !== null) this.editable.set(kind, editable);
    }
    this.listRequested = true;
    if (this.applied.size === 0) {
      await this.listServers();
      // A failed request shows the (empty) list rather than a wait for ever.
      this.takeFirstList();
    } else {
      this.filterServers(() => {
        this.takeFirstList();
        this.notify();
      });
    }
    this.unfiltered = (await this.prefs.getInt(TOTAL_UNFILTERED_SERVERS_KEY)) ?? 0;
    this.notify();
    await Promise.all(listeners);
  }

  // How often the address book asked for the list again; the device page
  // shows it where the test link can read it.
  reloadCount = 0;

  async reloadDeviceList(): Promise<void> {
    this.reloadCount++;
    this.notify();
    await this.listServers();
  }

  // Failures leave the list as it was.
  async listServers(): Promise<void> {
    // A reply to a request made before the start-up's own request (or its
    // stored filters) went out is no list to show first.
    const shown = this.listRequested;
    let list: DeviceViewModel[];
    try {
      list = await this.channel.invokeReading("listServers", NULL, (r) =>
        DeviceViewModel.readList(r, this.channel),
      );
    } catch (e) {
      if (!(e instanceof ChannelCallError)) this.log("Device list:", e);
      return;
    }
    this.updateServerList(list, shown);
  }

  // The values a value-list kind offers, asked for when its menu opens:
  // collecting them costs the native side a pass over every record.
  async loadFilterValues(kind: FilterOption): Promise<void> {
    if (!OFFERED_FILTERS.includes(kind)) return;
    try {
      const reply = await this.channel.invoke(
        "getValuesForFilterOption",
        Value.int32(FILTER_OPTIONS.indexOf(kind)),
      );
      const texts: string[] = [];
      for (const v of asList(reply)) if (v.kind === "string") texts.push(v.value);
      this.offered.set(kind, texts);
    } catch {
      // This kind keeps the values it had.
      return;
    }
    this.notify();
  }

  sortDevices(column: ListDisplayOptions, ascending: boolean): void {
    this.sortColumn = column;
    this.ascending = ascending;
    this.applySort();
    for (const l of [...this.keepwayListeners]) l.keepwayModelChanged(this);
    this.notify();
  }

  setViewOption(grid: boolean): void {
    this.grid = grid;
    this.save(this.prefs.setBool(GRID_VIEW_KEY, grid));
    this.notify();
  }

  // Adds the kind to the filter bar, or takes it off with all its values.
  setFilters(kind: FilterOption): void {
    const i = this.options.indexOf(kind);
    if (i >= 0) {
      this.options.splice(i, 1);
      this.updateAppliedFilters(kind, []);
      this.saveEditableFilters(kind, []);
    } else {
      this.options.push(kind);
    }
    this.save(this.prefs.setStringList(FILTER_OPTIONS_KEY, this.options));
    this.notify();
  }

  // An emptied kind keeps its (empty) entry, and so still counts as applied.
  updateAppliedFilters(kind: FilterOption, values: readonly string[]): void {
    this.applied.set(kind, [...values]);
    this.storeValues(appliedFiltersKey(kind), values);
    this.filterServers();
    this.notify();
  }

  saveEditableFilters(kind: FilterOption, values: readonly string[]): void {
    this.editable.set(kind, [...values]);
    this.storeValues(editableFiltersKey(kind), values);
  }

  // Removes an address-book entry; true when the native side did.
  async removeServer(uuid: string): Promise<boolean> {
    let removed: boolean;
    try {
      const reply = await this.channel.invoke("deleteServerByUuid", Value.string(uuid));
      removed = reply.kind === "bool" && reply.value;
    } catch {
      return false;
    }
    if (removed) {
      this.serverList = this.serverList.filter((d) => d.uuid !== uuid);
      // The sorted copy and the pages show the list too: none may keep it.
      this.applySort();
      for (const l of [...this.keepwayListeners]) l.keepwayModelChanged(this);
      this.notify();
    }
    return removed;
  }

  launchMfaUrl(): void {
    this.channel.invoke("launchMfaUrl").catch(() => {});
  }

  async selectScope(scopeId: string, groupId: string): Promise<void> {
    this.channel
      .invoke("filterServersByScope", Value.list([Value.string(scopeId), Value.string(groupId)]))
      .catch(() => {});
    await this.reloadFromStart();
  }

  async selectFavorite(folderId: string): Promise<void> {
    this.channel.invoke("filterServersByFavorite", Value.string(folderId)).catch(() => {});
    await this.reloadFromStart();
  }

  removeKeepwayListener(listener: KeepwayListener): void {
    const i = this.keepwayListeners.indexOf(listener);
    if (i >= 0) this.keepwayListeners.splice(i, 1);
  }

  override dispose(): void {
    this.fromNative.dispose();
    this.busyChannel.dispose();
    super.dispose();
  }

  private async reloadFromStart(): Promise<void> {
    await this.listServers();
    this.notify();
    for (const l of [...this.keepwayListeners]) {
      l.keepwayModelChanged(this);
      l.resetPages();
    }
  }

  // The devices of the last whole list that pass a filter change, by their
  // places in it: [length, tag, places]. Naming another list than the one
  // held (a page loaded again, a list refused), it asks for the whole list.
  private takeSelection(args: ChannelValue): void {
    const [count, tag, places] = args.kind === "list" && args.value.length === 3 ? args.value : [];
    const picked = places?.kind === "int32s" ? places.value : null;
    if (
      picked !== null &&
      count?.kind === "int32" &&
      count.value === this.whole.length &&
      tag?.kind === "int32" &&
      tag.value === (this.wholeTag ??= deviceListTag(this.whole.map((d) => d.uuid)))
    ) {
      const list: DeviceViewModel[] = new Array(picked.length);
      let ok = true;
      for (let i = 0; i < picked.length && ok; i++) {
        const d = this.whole[picked[i]!];
        if (d) list[i] = d;
        else ok = false;
      }
      if (ok) {
        this.updateServerList(list, this.listRequested, false);
        return;
      }
    }
    void this.listServers();
  }

  // A new list from the native side, whole (a malformed one was refused
  // while it was read, leaving the previous list) or picked out of the
  // last whole one. Whatever arrives last wins. One notification per list.
  private updateServerList(
    list: DeviceViewModel[],
    shown = this.listRequested,
    whole = true,
  ): void {
    this.serverList = list;
    if (whole) {
      this.whole = list;
      this.wholeTag = null;
    }
    this.applySort();
    // An empty list never overwrites the count.
    if (this.applied.size === 0 && list.length > 0) {
      this.unfiltered = list.length;
      this.save(this.prefs.setInt(TOTAL_UNFILTERED_SERVERS_KEY, list.length));
    }
    if (shown) this.takeFirstList();
    for (const l of [...this.keepwayListeners]) l.keepwayModelChanged(this);
    this.notify();
  }

  // The first list shown decides what nothing stored has: grid or list,
  // and, without a word from the native side, that no directory is being
  // fetched.
  private takeFirstList(): void {
    if (this.firstList) return;
    this.firstList = true;
    if (this.viewUndecided) this.grid = this.serverList.length <= GRID_DEFAULT_MAX_DEVICES;
    this.viewUndecided = false;
    if (!this.busyReported) this.busy = false;
  }

  private applySort(): void {
    this.shown = null;
    this.sorted = ListViewOptionsComparator.sorted(this.serverList, this.sortColumn) ?? this.sorted;
  }

  // The native side answers with "updateServerList".
  private filterServers(failed: () => void = () => {}): void {
    const pairs = SENT_FILTERS.map((kind) =>
      Value.list([
        Value.int32(FILTER_OPTIONS.indexOf(kind)),
        Value.list((this.applied.get(kind) ?? []).map(Value.string)),
      ]),
    );
    this.channel.invoke("filterServers", Value.list(pairs)).catch(failed);
    for (const l of [...this.keepwayListeners]) {
      l.keepwayModelChanged(this);
      l.resetPages();
    }
  }

  private storeValues(key: string, values: readonly string[]): void {
    this.save(values.length > 0 ? this.prefs.setStringList(key, values) : this.prefs.remove(key));
  }

  private save(write: Promise<void>): void {
    saveInBackground(write, this.log, "Device list preferences:");
  }
}
