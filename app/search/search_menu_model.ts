import type { AppEngine } from "../app_engine";
import { NULL, Value } from "../engine/channel_value";
import { ChannelCallError, MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";
import { DeviceViewModel } from "../device_list/device_view_model";
import { KEEPWAY_CHANNEL } from "../device_list/keepway_model";

export const SEARCH_MENU_CHANNEL = "com.tessaly.viewer/searchMenu";
export const SEARCH_RESULTS_PER_PAGE = 6;

const HOST_NAME = /^[A-Za-z0-9_](?:[A-Za-z0-9._-]*[A-Za-z0-9_])?$/;
const BRACKETED = /^\[([0-9A-Fa-f:.]*:[0-9A-Fa-f:.]*)\]/;

// The text as an address the native side can connect to (trimmed), or
// null: a host name or address, or a bracketed IPv6 address, then ":N" (a
// display, or a port from 100 on) or "::N" (a port).
export function connectableAddress(text: string): string | null {
  const address = text.trim();
  let rest: string;
  const bracketed = BRACKETED.exec(address);
  if (bracketed) {
    rest = address.slice(bracketed[0].length);
  } else {
    const colon = address.indexOf(":");
    const host = colon < 0 ? address : address.slice(0, colon);
    if (!HOST_NAME.test(host)) return null;
    rest = colon < 0 ? "" : address.slice(colon);
  }
  if (rest === "") return address;
  const port = /^(::?)([0-9]{1,5})$/.exec(rest);
  if (!port) return null;
  const n = Number(port[2]);
  const value = port[1] === "::" || n >= 100 ? n : 5900 + n;
  return value >= 1 && value <= 65535 ? address : null;
}

// The app bar's search: its text, the search card and the matching
// devices, six a page. The address book does the matching.
export class SearchMenuModel extends Model {
  private text = "";
  private menuShown = false;
  private initialised = false;
  private results: DeviceViewModel[] = [];
  private pages: DeviceViewModel[][] = [];
  private total = 1;
  private pageIndex = 0;
  // One query at a time, for the text at the time it goes: keys typed
  // while it is out make one query after it, and a reply for a text since
  // changed is not read. With thousands of devices reading a reply takes
  // the page a while, and keys would wait for it.
  private querying = false;
  private askAgain = false;
  private searchTask: ReturnType<typeof setTimeout> | null = null;
  // Bumped when the card opens, so that it takes the focus again.
  private opened = 0;

  private readonly channel: MethodChannel;
  // Rename requests of a result go where the device list sends them.
  private readonly keepwayChannel: MethodChannel;
  private readonly log: (...args: unknown[]) => void;

  constructor(engine: Pick<AppEngine, "messenger" | "log">) {
    super();
    this.log = engine.log;
    this.channel = new MethodChannel(engine.messenger, SEARCH_MENU_CHANNEL);
    this.keepwayChannel = new MethodChannel(engine.messenger, KEEPWAY_CHANNEL);
    this.channel.setHandler("updatedServers", () => {
      void this.listServers();
      return NULL;
    });
  }

  get searchText(): string {
    return this.text;
  }
  // What Enter in the search field would connect to, when it is an address.
  get addressToConnect(): string | null {
    return connectableAddress(this.text);
  }
  get isSearchMenuShown(): boolean {
    return this.menuShown;
  }
  get isInitialised(): boolean {
    return this.initialised;
  }
  get servers(): readonly DeviceViewModel[] {
    return this.results;
  }
  get gridPages(): readonly (readonly DeviceViewModel[])[] {
    return this.pages;
  }
  get totalGridPages(): number {
    return this.total;
  }
  get currentGridPageIndex(): number {
    return this.pageIndex;
  }
  get openCount(): number {
    return this.opened;
  }

  // The card can show once the app bar is there.
  init(): void {
    this.initialised = true;
  }

  // The search field's text changed: the field shows it at once, and the
  // search goes once the key has been drawn (keys typed meanwhile make one).
  setSearchText(text: string): void {
    if (text === this.text) return;
    this.text = text;
    if (text !== "") this.showSearchMenu();
    else this.results = [];
    this.notify();
    this.searchTask ??= setTimeout(() => {
      this.searchTask = null;
      void this.onSubmitSearch();
    }, 0);
  }

  async onSubmitSearch(): Promise<void> {
    const text = this.text;
    if (text !== "") this.showSearchMenu();
    this.channel.invoke("search", Value.string(text)).catch(() => {});
    await this.listServers();
  }

  async listServers(): Promise<void> {
    if (this.querying) {
      this.askAgain = true;
      return;
    }
    const text = this.text;
    if (text === "") {
      this.results = [];
      this.notify();
      return;
    }
    this.querying = true;
    let list: DeviceViewModel[] | null = null;
    try {
      list = await this.channel.invokeReading(
        "listServersBySearchQuery",
        Value.list([Value.string(text)]),
        (r) => (text === this.text ? DeviceViewModel.readList(r, this.keepwayChannel) : null),
      );
    } catch (e) {
      // A malformed reply leaves the results as they were, unlogged.
      if (e instanceof ChannelCallError)
        this.log(`Could not list servers in search menu: '${e.message}'.`);
    } finally {
      this.querying = false;
    }
    if (list && text === this.text) {
      this.results = list;
      this.recalculateGridViewPages();
      this.notify();
    }
    if (this.askAgain || text !== this.text) {
      this.askAgain = false;
      await this.listServers();
    }
  }

  showSearchMenu(): void {
    if (!this.initialised) return;
    if (!this.menuShown) this.opened++;
    this.menuShown = true;
    this.notify();
  }

  hideSearchMenu(): void {
    this.menuShown = false;
    this.notify();
  }

  getTotalGridPages(): number {
    this.total = Math.max(1, Math.ceil(this.results.length / SEARCH_RESULTS_PER_PAGE));
    return this.total;
  }

  // The pages of the current results; the page index is brought back
  // within them without a notification.
  recalculateGridViewPages(): readonly (readonly DeviceViewModel[])[] {
    this.getTotalGridPages();
    this.pages = [];
    for (let i = 0; i < this.results.length; i += SEARCH_RESULTS_PER_PAGE)
      this.pages.push(this.results.slice(i, i + SEARCH_RESULTS_PER_PAGE));
    this.pageIndex = Math.max(0, Math.min(this.pageIndex, this.total - 1));
    return this.pages;
  }

  updateCurrentGridPageIndex(index: number, shouldNotify = true): void {
    this.pageIndex = Math.max(0, Math.min(index, this.getTotalGridPages() - 1));
    if (shouldNotify) this.notify();
  }

  previousPage(): void {
    if (this.pageIndex > 0) this.updateCurrentGridPageIndex(this.pageIndex - 1);
  }

  nextPage(): void {
    if (this.pageIndex + 1 !== this.getTotalGridPages())
      this.updateCurrentGridPageIndex(this.pageIndex + 1);
  }

  // A device deleted from its options menu leaves the results too.
  removeServer(uuid: string): void {
    this.results = this.results.filter((d) => d.uuid !== uuid);
    this.notify();
  }

  override dispose(): void {
    if (this.searchTask) clearTimeout(this.searchTask);
    this.channel.dispose();
    super.dispose();
  }
}
