import type { PreferencesStore } from "../app_engine";
import { Model } from "../model/model";
import type { Point, Size } from "../utils/geometry";

export const FAB_SIZE = 50;
export const FAB_MARGIN = 20;
// A FAB this far from the right or bottom edge touches the margin.
export const FAB_EDGE = FAB_SIZE + FAB_MARGIN;
export const DEFAULT_WINDOW_SIZE: Size = { width: 1280, height: 720 };

export const FAB_POSITION_X_KEY = "fabPositionX";
export const FAB_POSITION_Y_KEY = "fabPositionY";
export const FAB_SCREEN_PERCENTAGE_X_KEY = "fabScreenPercentageX";
export const FAB_SCREEN_PERCENTAGE_Y_KEY = "fabScreenPercentageY";
export const OLD_WINDOW_WIDTH_KEY = "oldWindowWidth";
export const OLD_WINDOW_HEIGHT_KEY = "oldWindowHeight";
export const TOOLBAR_Y_POSITION_KEY = "toolbarYPosition";

// Keeps the FAB inside the window, 20 px from every edge.
export function subtractMarginFromPosition(p: Point, size: Size): Point {
  let { x, y } = p;
  if (x < FAB_MARGIN) x = FAB_MARGIN;
  else if (x > size.width - FAB_EDGE) x = size.width - FAB_EDGE;
  if (y < FAB_MARGIN) y = FAB_MARGIN;
  else if (y > size.height - FAB_EDGE) y = size.height - FAB_EDGE;
  return { x, y };
}

// Where the floating toolbar's button sits, kept between sessions as window
// pixels and as fractions of the window, so it follows resizes.
export class SessionToolbarState extends Model {
  private position: Point = { x: FAB_MARGIN, y: FAB_MARGIN };
  private percentage: Point = { x: 0, y: 0 };
  private oldWindowSize: Size = DEFAULT_WINDOW_SIZE;
  readonly prefsFuture: Promise<void>;

  constructor(
    private readonly prefs: PreferencesStore,
    private readonly log: (...args: unknown[]) => void = console.error,
  ) {
    super();
    this.prefsFuture = this.load().catch((e) => this.log("Toolbar position:", e));
  }

  get fabPosition(): Point {
    return this.position;
  }
  get fabScreenPercentage(): Point {
    return this.percentage;
  }
  get windowSize(): Size {
    return this.oldWindowSize;
  }

  private async load(): Promise<void> {
    const p = this.prefs;
    const [x, y, px, py, w, h] = await Promise.all(
      [
        FAB_POSITION_X_KEY,
        FAB_POSITION_Y_KEY,
        FAB_SCREEN_PERCENTAGE_X_KEY,
        FAB_SCREEN_PERCENTAGE_Y_KEY,
        OLD_WINDOW_WIDTH_KEY,
        OLD_WINDOW_HEIGHT_KEY,
      ].map((k) => p.getDouble(k)),
    );
    this.position = { x: x ?? FAB_MARGIN, y: y ?? FAB_MARGIN };
    this.percentage = { x: px ?? 0, y: py ?? 0 };
    this.oldWindowSize = {
      width: w ?? DEFAULT_WINDOW_SIZE.width,
      height: h ?? DEFAULT_WINDOW_SIZE.height,
    };
    this.notify();
  }

  // A FAB at the right or bottom margin stays there; elsewhere it keeps its
  // place as a fraction of the window.
  recalculateFabPosition(size: Size): void {
    const old = this.oldWindowSize;
    const p = this.position;
    const x = p.x === old.width - FAB_EDGE ? size.width - FAB_EDGE : this.percentage.x * size.width;
    const y =
      p.y === old.height - FAB_EDGE ? size.height - FAB_EDGE : this.percentage.y * size.height;
    this.position = subtractMarginFromPosition({ x, y }, size);
    this.oldWindowSize = size;
  }

  calculateFabScreenPercentage(): void {
    const old = this.oldWindowSize;
    this.percentage = { x: this.position.x / old.width, y: this.position.y / old.height };
    this.store(FAB_SCREEN_PERCENTAGE_X_KEY, this.percentage.x);
    this.store(FAB_SCREEN_PERCENTAGE_Y_KEY, this.percentage.y);
  }

  // The end of a drag: the drop point pulled inside the margin.
  onFabMoved(drop: Point, windowSize: Size): void {
    this.position = subtractMarginFromPosition(drop, windowSize);
    this.store(FAB_POSITION_X_KEY, this.position.x);
    this.store(FAB_POSITION_Y_KEY, this.position.y);
    this.calculateFabScreenPercentage();
    this.notify();
  }

  onWindowClose(): void {
    this.store(OLD_WINDOW_WIDTH_KEY, this.oldWindowSize.width);
    this.store(OLD_WINDOW_HEIGHT_KEY, this.oldWindowSize.height);
    this.store(FAB_POSITION_X_KEY, this.position.x);
    this.store(FAB_POSITION_Y_KEY, this.position.y);
    this.store(FAB_SCREEN_PERCENTAGE_X_KEY, this.percentage.x);
    this.store(FAB_SCREEN_PERCENTAGE_Y_KEY, this.percentage.y);
  }

  // Started, not awaited: a later write of the same key wins.
  private store(key: string, value: number): void {
    this.prefs.setDouble(key, value).catch((e) => this.log(`${key}:`, e));
  }
}

// The floating strip: folded or unfolded, and which way it opens.
export class UnpinnedToolbarLayoutState extends Model {
  private expanded = false;
  private fabShown = true;
  private downward = true;
  private yPosition = 0;
  private stored: number | null = null;
  readonly prefsFuture: Promise<void>;

  constructor(
    private readonly prefs: PreferencesStore,
    fabY: () => number,
    private readonly log: (...args: unknown[]) => void = console.error,
  ) {
    super();
    this.prefsFuture = prefs.getDouble(TOOLBAR_Y_POSITION_KEY).then(
      (y) => {
        this.stored = y;
        this.yPosition = y ?? fabY() + FAB_SIZE;
        this.notify();
      },
      (e) => this.log("Toolbar position:", e),
    );
  }

  get isExpanded(): boolean {
    return this.expanded;
  }
  get showFab(): boolean {
    return this.fabShown;
  }
  get opensDownward(): boolean {
    return this.downward;
  }
  get toolbarYPosition(): number {
    return this.yPosition;
  }

  // The strip opens towards the larger half of the window.
  toggleToolbarVisibility(fabY: number, windowHeight: number): void {
    this.downward = fabY < windowHeight * 0.5;
    this.expanded = !this.expanded;
    this.notify();
  }

  // Run before every drawing: anchors the strip at the FAB's edge.
  adjustToolbarDirection(fabY: number, windowHeight: number): void {
    if (this.downward) this.yPosition = fabY + FAB_SIZE;
    else if (this.expanded) this.yPosition = windowHeight - fabY;
  }

  // After drawing, so a drawing writes nothing; only a change is written.
  storeToolbarYPosition(): void {
    if (this.yPosition !== this.stored) {
      this.stored = this.yPosition;
      this.prefs
        .setDouble(TOOLBAR_Y_POSITION_KEY, this.yPosition)
        .catch((e) => this.log("toolbarYPosition:", e));
    }
  }

  hideToolbar(): void {
    if (!this.expanded) return;
    this.expanded = false;
    this.notify();
  }

  dragStarted(): void {
    this.fabShown = false;
    this.expanded = false;
    this.notify();
  }

  dragEnded(): void {
    this.fabShown = true;
    this.notify();
  }
}
