import { describe, expect, it } from "vitest";
import { AppEngine, MemoryPreferences } from "../../app_engine";
import { FakeAddressBook, abUuid, fakeNative, flush } from "../../tests/fake_native";
import { DeviceListGridDelegate } from "../device_list_grid_delegate";
import { KeepwayGridViewModel } from "../keepway_grid_view_model";
import { KeepwayListViewCalculations, KeepwayListViewModel } from "../keepway_list_view_model";
import { KeepwayModel, type ListDisplayOptions } from "../keepway_model";

// The list and grid models fed by a device list of n devices.
async function paging(n: number, prefs: Record<string, unknown> = {}) {
  const native = fakeNative();
  const ab = new FakeAddressBook(
    native,
    Array.from({ length: n }, (_, i) => ({ uuid: abUuid(i + 1), name: `d${i + 1}` })),
  );
  const store = new MemoryPreferences(prefs);
  const model = new KeepwayModel(
    new AppEngine({ messenger: native, preferences: store, log: () => {} }),
  );
  const list = new KeepwayListViewModel(store);
  const grid = new KeepwayGridViewModel(store);
  model.keepwayListeners.push(list, grid);
  await model.initDeviceList();
  return { ab, model, list, grid, prefs };
}

const sizes = (pages: readonly (readonly unknown[])[]) => pages.map((p) => p.length);

describe("KeepwayListViewModel", () => {
  it.each([
    [0, 7, 1, []],
    [23, 7, 4, [7, 7, 7, 2]],
    [5, 7, 1, [5]],
    [14, 7, 2, [7, 7]],
  ])("%i devices at %i a page: %i pages of %j", async (n, perPage, total, pageSizes) => {
    const { list } = await paging(n, { serverUiListDevicesPerPage: perPage });
    expect(list.getTotalPages()).toBe(total);
    expect(sizes(list.pages)).toEqual(pageSizes);
    expect(list.currentPageIndex).toBe(0);
  });

  it.each([
    [60, 200, 50],
    [60, 12, 12],
    [0, 12, 1],
    [-3, 12, 1],
    // No devices known: still one row a page.
    [5, 0, 1],
  ])("setDevicesPerPage(%i) with %i unfiltered devices gives %i", async (n, devices, kept) => {
    const { list, prefs } = await paging(devices);
    list.setDevicesPerPage(n);
    await flush();
    expect(list.devicesPerPage).toBe(kept);
    expect(prefs["serverUiListDevicesPerPage"]).toBe(kept);
    expect(list.getTotalPages()).toBeGreaterThanOrEqual(1);
  });

  it("fits its rows to the list's box until the user chooses a number", async () => {
    const { list, prefs } = await paging(10001);
    expect(list.devicesPerPage).toBe(7);
    list.updateCurrentPageIndex(2);
    list.fitRows(18.9);
    expect(list.devicesPerPage).toBe(18);
    expect(list.getTotalPages()).toBe(556);
    // The first row shown (the 15th) stays in view.
    expect(list.currentPageIndex).toBe(0);
    list.fitRows(500);
    expect(list.devicesPerPage).toBe(50);
    expect(prefs["serverUiListDevicesPerPage"]).toBeUndefined();
    list.setDevicesPerPage(9);
    list.fitRows(20);
    expect(list.devicesPerPage).toBe(9);
    const stored = await paging(30, { serverUiListDevicesPerPage: 4 });
    stored.list.fitRows(20);
    expect(stored.list.devicesPerPage).toBe(4);
  });

  it("steps rows a page up and down within its bounds", async () => {
    const { list } = await paging(8);
    list.increaseDevicesPerPage();
    list.increaseDevicesPerPage();
    expect(list.devicesPerPage).toBe(8);
    list.setDevicesPerPage(1);
    list.decreaseDevicesPerPage();
    expect(list.devicesPerPage).toBe(1);
  });

  it("brings a page index past the end back to the last page", async () => {
    const { ab, model, list } = await paging(23);
    list.updateCurrentPageIndex(3);
    expect(list.currentPageIndex).toBe(3);
    list.updateCurrentPageIndex(9);
    expect(list.currentPageIndex).toBe(3);
    list.updateCurrentPageIndex(3);
    ab.records = ab.records.slice(0, 10);
    await model.listServers();
    expect(list.currentPageIndex).toBe(1);
    // A wider page brings it back too.
    list.setDevicesPerPage(50);
    expect(list.currentPageIndex).toBe(0);
    expect(list.pageController.page).toBe(0);
  });

  it("jumps the page view on screen, and only that", async () => {
    const { list } = await paging(23);
    const jumps: number[] = [];
    const detach = list.pageController.attach((p) => jumps.push(p));
    list.updateCurrentPageIndex(2);
    list.resetPages();
    detach();
    list.updateCurrentPageIndex(1);
    expect(jumps).toEqual([2, 0]);
    expect(list.pageController.page).toBe(1);
  });

  it.each([
    // Actions as wide as its buttons; name 100 more of the 818 left.
    [
      ["name", "status", "lastSeen", "os", "version", "actions"],
      [243.6, 143.6, 143.6, 143.6, 143.6, 82],
    ],
    [
      ["name", "status", "os", "actions"],
      [272.67, 272.67, 272.67, 82],
    ],
    [
      ["status", "lastSeen", "os", "version", "actions"],
      [204.5, 204.5, 204.5, 204.5, 82],
    ],
    [["os"], [900]],
    [["actions"], [900]],
    [[], []],
  ] as [ListDisplayOptions[], number[]][])("columns %j in 900 are %j wide", (shown, widths) => {
    const got = KeepwayListViewCalculations.columnWidths(900, shown);
    expect(got.map((w) => Math.round(w * 100) / 100)).toEqual(widths);
    if (shown.length > 0) expect(got.reduce((a, b) => a + b)).toBeCloseTo(900);
  });

  it.each([
    [2, 6, ["name", "status", "os", "version", "actions", "lastSeen"]],
    [5, 0, ["actions", "name", "status", "lastSeen", "os", "version"]],
    [0, 1, ["name", "status", "lastSeen", "os", "version", "actions"]],
    [1, 3, ["name", "lastSeen", "status", "os", "version", "actions"]],
  ] as const)("moving column %i to %i gives %j", async (from, to, order) => {
    const { list, prefs } = await paging(3);
    list.updateOptionsOrder(from, to);
    await flush();
    expect(list.optionsOrder).toEqual(order);
    expect(prefs["serverUiListOptionsOrder"]).toEqual(order);
  });

  it("shows the chosen columns in the menu's order, each once", async () => {
    const { list, prefs } = await paging(3, {
      serverUiListOptions: ["os", "name", "OS"],
      serverUiListOptionsOrder: ["Actions", "os", "status", "name", "lastseen", "version"],
    });
    expect(list.getOrderedSelectedOptions()).toEqual(["os", "name"]);
    list.setSelectedOptions("actions");
    list.setSelectedOptions("os");
    await flush();
    expect(list.getOrderedSelectedOptions()).toEqual(["actions", "name"]);
    expect(prefs["serverUiListOptions"]).toEqual(["name", "actions"]);
  });

  it("keeps its columns and rows when a stored list names no column or stores no row", async () => {
    const { list } = await paging(3, {
      serverUiListOptions: ["name", "size"],
      serverUiListOptionsOrder: "name",
      serverUiListDevicesPerPage: 0,
    });
    expect(list.selectedDisplayOptions).toHaveLength(6);
    expect(list.optionsOrder).toHaveLength(6);
    expect(list.devicesPerPage).toBe(1);
    expect(list.getTotalPages()).toBe(3);
  });

  it("gives a row's texts by column", async () => {
    const { list } = await paging(9);
    expect(list.getServerDetailsMap(1, 0)).toEqual(
      new Map([
        ["name", "d8"],
        ["status", "Unknown"],
        ["lastSeen", null],
        ["os", ""],
        ["version", ""],
      ]),
    );
    expect(list.getServerDetailsMap(5, 0).size).toBe(0);
  });
});

describe("KeepwayGridViewModel", () => {
  it("zooms from 1.0 to 2.0 in four steps and back, storing each step", async () => {
    const { grid, prefs } = await paging(3);
    const seen: number[] = [];
    for (let i = 0; i < 5; i++) {
      grid.increaseZoom();
      seen.push(grid.zoomLevel);
    }
    expect(seen).toEqual([1.25, 1.5, 1.75, 2, 2]);
    for (let i = 0; i < 5; i++) grid.decreaseZoom();
    expect(grid.zoomLevel).toBe(1);
    await flush();
    expect(prefs["serverUiGridZoomLevel"]).toBe(1);
  });

  it.each([
    [1280, 720, 1, 45],
    [1280, 670, 2, 8],
    [1280, 670, 1.5, 6 * 3],
    // Narrower or lower than one tile: still one tile a page.
    [100, 670, 1, 5],
    [1280, 50, 2, 4],
    [0, 0, 1, 1],
  ])("a %i x %i view at zoom %d holds %i tiles", async (w, h, zoom, tiles) => {
    const { grid } = await paging(100, { serverUiGridZoomLevel: zoom });
    grid.setViewSize(w, h);
    expect(grid.devicesPerGridPage).toBe(tiles);
    expect(grid.getTotalGridPages()).toBe(Math.ceil(100 / tiles));
    expect(sizes(grid.gridPages).reduce((a, b) => a + b)).toBe(100);
  });

  it("has one grid page for no devices, and cuts 23 into pages of 8", async () => {
    const none = await paging(0);
    expect([none.grid.getTotalGridPages(), none.grid.getCurrentGridPageIndex()]).toEqual([1, 0]);
    const { grid } = await paging(23, { serverUiGridZoomLevel: 2 });
    grid.setViewSize(1280, 670);
    expect(sizes(grid.gridPages)).toEqual([8, 8, 7]);
  });

  it("brings the grid page back when the view grows, without notifying when asked", async () => {
    const { grid } = await paging(23, { serverUiGridZoomLevel: 2 });
    grid.setViewSize(1280, 670);
    grid.updateCurrentGridPageIndex(2);
    let notified = 0;
    grid.subscribe(() => notified++);
    // A new size renders the page again (it is set after a render, not in it);
    // the same size does not.
    grid.setViewSize(1280, 1340);
    grid.setViewSize(1280, 1340);
    expect([grid.getCurrentGridPageIndex(), notified]).toEqual([1, 1]);
    notified = 0;
    grid.updateCurrentGridPageIndex(7, false);
    expect([grid.currentGridPageIndex, notified]).toEqual([1, 0]);
    grid.resetPages();
    expect(grid.currentGridPageIndex).toBe(0);
  });

  it.each([
    ["a zoom below the range", { serverUiGridZoomLevel: 0 }, 1],
    ["a zoom above it", { serverUiGridZoomLevel: 3.5 }, 1],
    ["a zoom within it", { serverUiGridZoomLevel: 1.75 }, 1.75],
  ])("starts at the stored zoom only within its range: %s", async (_, prefs, zoom) => {
    const { grid } = await paging(3, prefs);
    expect(grid.zoomLevel).toBe(zoom);
  });

  it("stores the scrolling or paged grid", async () => {
    const { grid, prefs } = await paging(3);
    expect(grid.scrollableGrid).toBe(true);
    grid.setGridScrollable(false);
    await flush();
    expect(prefs["serverUiScrollableGridView"]).toBe(false);
  });
});

describe("DeviceListGridDelegate", () => {
  it("lays 4 columns of 320 across 1280 at zoom 2, tiles centred in their cells", () => {
    const g = new DeviceListGridDelegate(1280, 2);
    expect([g.columns, g.columnPitch, g.tileHeight, g.rowPitch]).toEqual([4, 320, 212, 252]);
    expect(g.tile(5)).toEqual({ left: 320 + 29, top: 252, right: 320 + 29 + 262, bottom: 464 });
    expect(g.extent(9)).toBe(3 * 252);
  });

  it("keeps one column in a grid narrower than a tile", () => {
    const g = new DeviceListGridDelegate(100, 1);
    expect([g.columns, g.columnPitch]).toEqual([1, 100]);
    expect(g.cell(2)).toEqual({ left: 0, top: 252, right: 100, bottom: 358 });
  });
});
