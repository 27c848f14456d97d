import type { PreferencesStore } from "../app_engine";
import type { AppPage } from "../navigation/app_navigation_view_model";
import { Model } from "./model";

// One bubble of the first-run tips; each has its own overlay controller.
export type TipId =
  | "homeTip1"
  | "kwTip1"
  | "kwTip2"
  | "kwTip3"
  | "bkzTip1"
  | "bkzTip2"
  | "passjoinTip1"
  | "passjoinTip2"
  | "passjoinTip3";

export type TipPage = "home" | "keepway" | "bkz" | "passjoin";

// Each page's tips in sequence order; a tip's number is its place here.
export const TIPS_BY_PAGE: Readonly<Record<TipPage, readonly TipId[]>> = {
  home: ["homeTip1"],
  keepway: ["kwTip1", "kwTip2", "kwTip3"],
  bkz: ["bkzTip1", "bkzTip2"],
  passjoin: ["passjoinTip1", "passjoinTip2", "passjoinTip3"],
};

export const SHOW_ALL_TIPS_KEY = "showAllTips";
export const showTipsKey = (page: AppPage) => `show${page}Tips`;

function tipsOf(page: AppPage): readonly TipId[] | undefined {
  return (TIPS_BY_PAGE as Partial<Record<AppPage, readonly TipId[]>>)[page];
}

// The scopes the side bar's "My Organization" and "Favorites" entries
// stand on: Keepway tips 2 and 3 point at them.
export interface SideBarScopes {
  readonly scopes: ReadonlyMap<string, unknown>;
  subscribe(listener: () => void): () => void;
}

// Which first-run tips are due, which bubble shows and the step counter.
export class FirstRunTipsController extends Model {
  private readonly showTipsByPage = new Map<AppPage, boolean>([
    ["home", true],
    ["keepway", true],
    ["bkz", true],
    ["passjoin", true],
  ]);
  private showAll = false;
  private showHome = false;
  private index = 1;
  private readonly shown = new Set<TipId>();
  private sideBarTips: boolean;

  constructor(
    private readonly preferences: PreferencesStore,
    private readonly scopes?: SideBarScopes,
  ) {
    super();
    this.sideBarTips = this.hasSideBarTips();
    scopes?.subscribe(() => this.scopesChanged());
  }

  get showAllTips(): boolean {
    return this.showAll;
  }
  get showHomeTips(): boolean {
    return this.showHome;
  }
  get currentTipIndex(): number {
    return this.index;
  }
  isTipShown(tip: TipId): boolean {
    return this.shown.has(tip);
  }

  init(): Promise<void> {
    void this.updateShowAllTips();
    return this.updateShowHomeTips();
  }

  // Notifies at once; the answer is stored without a further notification
  // and shows at the next rebuild.
  updateShowHomeTips(): Promise<void> {
    const answer = this.shouldShowTips("home");
    this.notify();
    return answer.then((show) => {
      this.showHome = show;
    });
  }

  async shouldShowTips(page: AppPage): Promise<boolean> {
    await Promise.all([this.updateShowTipsFor(page), this.updateShowAllTips()]);
    if (!this.showAll) return this.showAll;
    return this.showTipsByPage.get(page) ?? true;
  }

  updateShowTipsFor(page: AppPage): Promise<void> {
    this.notify();
    return this.preferences.getBool(showTipsKey(page)).then((v) => {
      this.showTipsByPage.set(page, v ?? true);
    });
  }

  async updateShowAllTips(): Promise<void> {
    this.showAll = (await this.preferences.getBool(SHOW_ALL_TIPS_KEY)) ?? true;
  }

  // A tip built while its page's sequence is under way leaves it where it is.
  async configureTipsFor(page: AppPage): Promise<void> {
    const tips = tipsOf(page);
    if (!tips || !(await this.shouldShowTips(page))) return;
    if (tips.some((tip) => this.shown.has(tip))) return;
    this.show(tips[0]!);
  }

  next(isLast: boolean, page: AppPage): void {
    if (!isLast) return this.navigateFrom(page);
    if (page === "home") {
      void this.hideTipsFor(page).then(() => this.updateShowHomeTips());
      // The store answers from memory, so the overlay goes before the next frame.
      this.hide(TIPS_BY_PAGE.home[0]!);
      this.showHome = false;
    } else this.cancelTips(page);
    this.resetCurrentTipIndex();
  }

  navigateFrom(page: AppPage, isBack = false): void {
    const tips = this.tips(page);
    this.hide(tips[this.index - 1]);
    this.updateCurrentTipIndex(page, isBack);
    this.show(tips[this.index - 1]);
    this.notify();
  }

  updateCurrentTipIndex(page: AppPage, isBack: boolean): void {
    const total = this.totalNumberOfTips(page);
    this.index = Math.min(total, Math.max(1, this.index + (isBack ? -1 : 1)));
    this.notify();
  }

  totalNumberOfTips(page: AppPage): number {
    return this.tips(page).length;
  }

  resetCurrentTipIndex(): void {
    this.index = 1;
    this.notify();
  }

  // The home tip too ends for good: its overlay covers the whole window,
  // and one that only Finish closes held every start until then.
  cancelTips(page: AppPage): void {
    if (page === "home") return this.next(true, page);
    void this.hideTipsFor(page);
    this.hide(this.tips(page)[this.index - 1]);
    this.resetCurrentTipIndex();
  }

  async hideTipsFor(page: AppPage): Promise<void> {
    if (this.showTipsByPage.get(page) !== true) return;
    await this.preferences.setBool(showTipsKey(page), false);
    await this.updateShowTipsFor(page);
  }

  // Without scopes the side bar has no entries for Keepway tips 2 and 3,
  // so the Keepway sequence is its first tip alone.
  private tips(page: AppPage): readonly TipId[] {
    const tips = tipsOf(page);
    if (!tips) throw new Error(`No tips available for this page: ${page}`);
    return page === "keepway" && !this.sideBarTips ? tips.slice(0, 1) : tips;
  }

  private hasSideBarTips(): boolean {
    return this.scopes !== undefined && this.scopes.scopes.size > 0;
  }

  // Scopes gone under tip 2 or 3 take the sequence back to tip 1, the one
  // still there to point at.
  private scopesChanged(): void {
    const has = this.hasSideBarTips();
    if (has === this.sideBarTips) return;
    this.sideBarTips = has;
    const [first, ...onSideBar] = TIPS_BY_PAGE.keepway;
    if (!has && onSideBar.some((tip) => this.shown.has(tip))) {
      for (const tip of onSideBar) this.hide(tip);
      this.index = 1;
      this.show(first);
    }
    this.notify();
  }

  private show(tip: TipId | undefined): void {
    if (!tip || this.shown.has(tip)) return;
    this.shown.add(tip);
    this.notify();
  }

  private hide(tip: TipId | undefined): void {
    if (!tip || !this.shown.delete(tip)) return;
    this.notify();
  }
}
