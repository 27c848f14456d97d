import type { Messenger } from "../engine/messenger";
import { ChannelHelper, MyDeviceBridgeChannels } from "../model/channel_helper";
import { Model } from "../model/model";

// The main window's pages, in side-bar order. The names are stored data:
// the first-run tips keep one preference per page name.
export const AppPages = [
  "home",
  "keepway",
  "passjoin",
  "bkz",
  "myDevice",
  "accountSettings",
  "outboundSettings",
  "inboundSettings",
] as const;
export type AppPage = (typeof AppPages)[number];

export const KWExtraPages = ["neither", "org", "groups", "favorites"] as const;
export type KWExtraPage = (typeof KWExtraPages)[number];

const SETTINGS_PAGES: readonly AppPage[] = [
  "outboundSettings",
  "accountSettings",
  "inboundSettings",
];

// Tells the native server-settings bridge to drop what it holds for the
// inbound settings page.
export class InboundSettingsReset {
  private readonly channels: ChannelHelper | null;
  constructor(messenger: Messenger | null) {
    this.channels = messenger ? new ChannelHelper(messenger, MyDeviceBridgeChannels) : null;
  }
  reset(): void {
    void this.channels?.invokeMethod("resetSettings").catch(() => {});
  }
}

// Which page the main frame shows and which extra panel the keepway page has.
export class AppNavigationViewModel extends Model {
  private page: AppPage = "home";
  private extraPage: KWExtraPage = "neither";
  private readonly inboundReset: InboundSettingsReset;

  constructor(messenger: Messenger | null = null) {
    super();
    this.inboundReset = new InboundSettingsReset(messenger);
  }

  get tabIndex(): AppPage {
    return this.page;
  }
  get currentPage(): AppPage {
    return this.page;
  }
  get kwExtraPage(): KWExtraPage {
    return this.extraPage;
  }
  get isSettingsPages(): boolean {
    return SETTINGS_PAGES.includes(this.page);
  }

  setCurrentPage(page: AppPage): void {
    if (page === this.page) return;
    if (this.page === "inboundSettings") this.inboundReset.reset();
    this.page = page;
    this.notify();
  }

  setKwExtraPage(page: KWExtraPage): void {
    if (page === this.extraPage) return;
    this.extraPage = page;
    this.notify();
  }

  // Rebuilds the frame, as when the window gains the focus.
  refresh(): void {
    this.notify();
  }

  // Notifies even when no panel was open.
  closeKwExtraPage(): void {
    this.extraPage = "neither";
    this.notify();
  }
}
