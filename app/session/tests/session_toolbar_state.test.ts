import { describe, expect, it } from "vitest";
import { MemoryPreferences } from "../../app_engine";
import {
  SessionToolbarState,
  UnpinnedToolbarLayoutState,
  subtractMarginFromPosition,
} from "../session_toolbar_state";

async function toolbar(prefs: Record<string, unknown> = {}) {
  const store = new MemoryPreferences(prefs);
  const state = new SessionToolbarState(store);
  await state.prefsFuture;
  return { store, state };
}

describe("FAB position", () => {
  it.each([
    [
      { x: 5, y: 500 },
      { x: 20, y: 500 },
    ],
    [
      { x: 990, y: 790 },
      { x: 930, y: 730 },
    ],
    [
      { x: -40, y: -3 },
      { x: 20, y: 20 },
    ],
    [
      { x: 930, y: 20 },
      { x: 930, y: 20 },
    ],
  ])("%o in a 1000 x 800 window lands at %o", (p, expected) => {
    expect(subtractMarginFromPosition(p, { width: 1000, height: 800 })).toEqual(expected);
  });

  it("a drop is pulled inside the margin and stored with its fractions", async () => {
    const t = await toolbar();
    t.state.recalculateFabPosition({ width: 1000, height: 800 });
    t.state.onFabMoved({ x: 5, y: 500 }, { width: 1000, height: 800 });
    expect(t.state.fabPosition).toEqual({ x: 20, y: 500 });
    expect(await t.store.getDouble("fabPositionX")).toBe(20);
    expect(await t.store.getDouble("fabScreenPercentageX")).toBeCloseTo(0.02);
    expect(await t.store.getDouble("fabScreenPercentageY")).toBeCloseTo(0.625);
  });

  it.each([
    ["stays at the right margin", 930, 1330],
    ["keeps its place as a fraction", 500, 700],
  ])("a FAB resized from 1000 to 1400 px %s", async (_name, x, expected) => {
    const t = await toolbar();
    const before = { width: 1000, height: 800 };
    t.state.recalculateFabPosition(before);
    t.state.onFabMoved({ x, y: 300 }, before);
    t.state.recalculateFabPosition({ width: 1400, height: 800 });
    expect(t.state.fabPosition.x).toBe(expected);
  });

  it("starts from the stored geometry and stores it all when the window closes", async () => {
    const t = await toolbar({
      fabPositionX: 600,
      fabPositionY: 300,
      fabScreenPercentageX: 0.5,
      fabScreenPercentageY: 0.25,
      oldWindowWidth: 1200,
      oldWindowHeight: 1200,
    });
    expect(t.state.fabPosition).toEqual({ x: 600, y: 300 });
    t.state.recalculateFabPosition({ width: 800, height: 600 });
    expect(t.state.fabPosition).toEqual({ x: 400, y: 150 });
    t.state.onWindowClose();
    const stored = await Promise.all(
      ["oldWindowWidth", "oldWindowHeight", "fabPositionX", "fabPositionY"].map((k) =>
        t.store.getDouble(k),
      ),
    );
    expect(stored).toEqual([800, 600, 400, 150]);
  });

  it("without stored values the FAB is at the top-left margin of a 1280 x 720 window", async () => {
    const t = await toolbar();
    expect([t.state.fabPosition, t.state.windowSize]).toEqual([
      { x: 20, y: 20 },
      { width: 1280, height: 720 },
    ]);
  });
});

describe("floating strip", () => {
  async function strip(prefs: Record<string, unknown> = {}, fabY = 100) {
    const store = new MemoryPreferences(prefs);
    const layout = new UnpinnedToolbarLayoutState(store, () => fabY);
    await layout.prefsFuture;
    return { store, layout };
  }

  it("starts below the FAB, or where it was stored", async () => {
    expect((await strip()).layout.toolbarYPosition).toBe(150);
    expect((await strip({ toolbarYPosition: 77 })).layout.toolbarYPosition).toBe(77);
  });

  it("a FAB in the lower half opens the strip upward, its bottom just above the FAB", async () => {
    const { store, layout } = await strip();
    layout.toggleToolbarVisibility(600, 800);
    layout.adjustToolbarDirection(600, 800);
    layout.storeToolbarYPosition();
    expect([layout.isExpanded, layout.opensDownward, layout.toolbarYPosition]).toEqual([
      true,
      false,
      200,
    ]);
    expect(await store.getDouble("toolbarYPosition")).toBe(200);
  });

  it("a FAB in the upper half opens it downward, just below the FAB", async () => {
    const { layout } = await strip();
    layout.toggleToolbarVisibility(100, 800);
    layout.adjustToolbarDirection(100, 800);
    expect([layout.opensDownward, layout.toolbarYPosition]).toEqual([true, 150]);
  });

  it("a drag folds the strip and the drop does not unfold it", async () => {
    const { layout } = await strip();
    layout.toggleToolbarVisibility(100, 800);
    layout.dragStarted();
    expect([layout.isExpanded, layout.showFab]).toEqual([false, false]);
    layout.dragEnded();
    expect([layout.isExpanded, layout.showFab]).toEqual([false, true]);
  });
});
