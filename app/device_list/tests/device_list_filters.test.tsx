import { afterEach, describe, expect, it } from "vitest";
import { act, fireEvent } from "@testing-library/react";
import { FakeAddressBook, abUuid, type AbRecord } from "../../tests/fake_native";
import { settle, startMainWindow, stopMainWindows } from "../../tests/main_window";
import { ConnectAppProviders } from "../../connect_app_providers";
import { KeepwayModel } from "../keepway_model";
import { KeepwayListViewModel } from "../keepway_list_view_model";
import { KeepwayGridViewModel } from "../keepway_grid_view_model";
import { dropIndex } from "../view_options";

afterEach(() => stopMainWindows());

// The device page over an address book holding the records.
async function openPage(records: AbRecord[], prefs: Record<string, unknown> = {}) {
  const w = await startMainWindow({
    prefs: { showOnboarding: false, showAllTips: false, serverUiGridView: false, ...prefs },
  });
  const ab = new FakeAddressBook(w.native, records);
  await w.leaveSignIn();
  await w.click("sideBarKeepwayButton");
  await settle();
  const models = ConnectAppProviders.ensureInitialized(w.started.engine).models;
  const keepway = models.get(KeepwayModel);
  const type = async (field: string, text: string, enter = false) => {
    const el = w.key(field)!;
    await act(async () => {
      fireEvent.change(el, { target: { value: text } });
    });
    if (enter)
      await act(async () => {
        fireEvent.keyDown(el, { key: "Enter" });
      });
    await settle();
  };
  const sets = (kind: "name" | "status" | "os") => ({
    typed: [...(keepway.editableFilters.get(kind) ?? [])],
    applied: [...(keepway.appliedFilters.get(kind) ?? [])],
  });
  const entries = (prefix: string) =>
    [...document.querySelectorAll(`[data-key^=${prefix}][role=menuitemcheckbox]`)].map(
      (e) => `${e.textContent}${e.getAttribute("aria-checked") === "true" ? " ✓" : ""}`,
    );
  return { w, ab, models, keepway, type, sets, entries };
}

const named = (names: string[], more: Partial<AbRecord> = {}): AbRecord[] =>
  names.map((name, i) => ({ uuid: abUuid(i + 1), name, onlineStatus: 2, ...more }));

describe("typed name filter", () => {
  it("applies, un-applies, re-applies and forgets typed values, sending each filter", async () => {
    const p = await openPage(named(["lab1", "lab2", "office"]));
    await p.w.click("filterSelector");
    await p.w.click("filterOption_name");
    await p.w.click("activeFilter_name");
    const steps: [string, () => Promise<void>, string[], string[], string][] = [
      [
        "lab and Enter",
        () => p.type("editableFilterFieldTextField", "lab", true),
        ["lab"],
        ["lab"],
        "lab1 | lab2",
      ],
      [
        "lab and Enter again",
        () => p.type("editableFilterFieldTextField", "lab", true),
        ["lab"],
        [],
        "lab1 | lab2 | office",
      ],
      [
        "its cancel icon",
        () => p.w.click("editableFilterCancel_lab"),
        ["lab"],
        ["lab"],
        "lab1 | lab2",
      ],
      [
        "the cancel icon of the applied value",
        () => p.w.click("editableFilterCancel_lab"),
        [],
        [],
        "lab1 | lab2 | office",
      ],
    ];
    for (const [step, act, typed, applied, shown] of steps) {
      await act();
      expect([step, p.sets("name")]).toEqual([step, { typed, applied }]);
      expect([step, p.w.probe("keepwayDevices")]).toEqual([step, shown]);
      expect((p.w.key("editableFilterFieldTextField") as HTMLInputElement).value).toBe("");
    }
  });

  it("keeps typed values in character-code order; pressing an entry toggles it but keeps it", async () => {
    const p = await openPage(named(["a", "b"]), {
      serverUiFilterOptions: ["name"],
      serverUiFilterBynameInput: ["b"],
      serverUiFilterBynameEditableInput: ["b", "B", "a"],
    });
    await p.w.click("activeFilter_name");
    expect(p.entries("editableFilter_")).toEqual(["B", "a", "b ✓"]);
    await p.w.click("editableFilter_b");
    expect(p.sets("name")).toEqual({ typed: ["B", "a", "b"], applied: [] });
  });
});

describe("status filter", () => {
  it("holds one value at most: OFFLINE replaces ONLINE, pressing it again clears it", async () => {
    const p = await openPage([
      { uuid: abUuid(1), name: "up", onlineStatus: 2 },
      { uuid: abUuid(2), name: "down", onlineStatus: 1 },
    ]);
    await p.w.click("filterSelector");
    await p.w.click("filterOption_status");
    await p.w.click("activeFilter_status");
    const steps: [string, string[], string[], string][] = [
      ["statusFilter_online", ["online"], ["ONLINE ✓", "OFFLINE"], "up"],
      ["statusFilter_offline", ["offline"], ["ONLINE", "OFFLINE ✓"], "down"],
      ["statusFilter_offline", [], ["ONLINE", "OFFLINE"], "down | up"],
    ];
    for (const [control, applied, entries, shown] of steps) {
      await p.w.click(control);
      expect([control, p.sets("status").applied, p.entries("statusFilter_")]).toEqual([
        control,
        applied,
        entries,
      ]);
      expect(p.w.probe("keepwayDevices")).toBe(shown);
    }
  });
});

describe("value-list filter", () => {
  it("lists applied and offered values in character-code order and searches them in any case", async () => {
    const p = await openPage(
      [
        { uuid: abUuid(1), name: "m", osName: "macOS 14" },
        { uuid: abUuid(2), name: "w", osName: "Windows 11" },
      ],
      { serverUiFilterOptions: ["os"], serverUiFilterByosInput: ["Linux"] },
    );
    await p.w.click("activeFilter_os");
    expect(p.entries("valueFilter_")).toEqual(["Linux ✓", "Windows 11", "macOS 14"]);
    await p.type("valueFilterSearchTextField", "WIN");
    expect(p.entries("valueFilter_")).toEqual(["Windows 11"]);
    await p.w.click("valueFilter_Windows 11");
    expect(p.sets("os").applied).toEqual(["Linux", "Windows 11"]);
    expect(p.ab.filterValues.get(2)).toEqual(["Linux", "Windows 11"]);
    await p.w.click("valueFilterSearchClear");
    await p.w.click("valueFilter_Linux");
    expect(p.sets("os").applied).toEqual(["Windows 11"]);
    expect(p.w.probe("keepwayDevices")).toBe("w");
  });
});

describe("filter kinds", () => {
  it("reads the button's label and its applied values joined", async () => {
    const p = await openPage(named(["a"]), {
      serverUiFilterOptions: ["name", "os"],
      serverUiFilterBynameInput: ["a", "b"],
    });
    const button = (kind: string) => p.w.key(`activeFilter_${kind}`)?.textContent;
    expect([button("name"), button("os")]).toEqual(["Namea | b", "Operating system"]);
    expect(p.w.key("activeFilter_nameValues")?.textContent).toBe("a | b");
  });

  it("removing a kind drops its button and both value lists and sends the changed filter", async () => {
    const p = await openPage(named(["lab", "office"]), {
      serverUiFilterOptions: ["status", "name"],
      serverUiFilterBynameInput: ["lab"],
      serverUiFilterBynameEditableInput: ["lab", "x"],
    });
    expect(p.w.probe("keepwayDevices")).toBe("lab");
    await p.w.click("filterSelector");
    expect(p.entries("filterOption_")).toEqual([
      "By device name ✓",
      "By status ✓",
      "By operating system",
      "By application version",
    ]);
    await p.w.click("filterOption_name");
    expect(p.w.key("activeFilter_name")).toBeNull();
    expect(p.w.key("activeFilter_status")).not.toBeNull();
    expect(p.sets("name")).toEqual({ typed: [], applied: [] });
    expect(p.ab.filterValues.get(0)).toBeUndefined();
    expect(p.w.probe("keepwayDevices")).toBe("lab | office");
    expect(p.w.prefs).not.toHaveProperty("serverUiFilterBynameEditableInput");
    // The menu stays open for the next choice.
    expect(p.w.key("filterOptionsMenu")).not.toBeNull();
  });
});

describe("floating menus", () => {
  it("each closes when the window loses the focus", async () => {
    const p = await openPage(named(["a"]), { serverUiFilterOptions: ["name"] });
    const menus: [string, string][] = [
      ["filterSelector", "filterOptionsMenu"],
      ["activeFilter_name", "activeFilter_nameMenu"],
      ["viewOptionSelector", "viewTypeMenu"],
      ["listColumnsSelector", "listOptionsMenu"],
    ];
    for (const [button, menu] of menus) {
      await p.w.click(button);
      expect(p.w.key(menu), menu).not.toBeNull();
      await act(async () => {
        window.dispatchEvent(new Event("blur"));
      });
      await settle();
      expect(p.w.key(menu), menu).toBeNull();
    }
  });
});

describe("view options", () => {
  it.each([
    // typed, devices, rows a page then
    ["0", 12, 1],
    ["999", 12, 12],
    ["999", 70, 50],
    ["9", 12, 9],
    ["abc", 12, 7],
    ["-3", 12, 7],
  ])("%j in the rows-a-page field over %i devices gives %i", async (text, n, rows) => {
    const names = Array.from({ length: n }, (_, i) => `d${i}`);
    const p = await openPage(named(names));
    const list = p.models.get(KeepwayListViewModel);
    const before = list.devicesPerPage;
    expect(before).toBe(7);
    await p.type("devicesPerPageTextField", text);
    expect(list.devicesPerPage).toBe(rows);
    expect((p.w.key("devicesPerPageTextField") as HTMLInputElement).value).toBe(String(rows));
  });

  it("the arrows step the rows a page", async () => {
    const p = await openPage(named(Array.from({ length: 9 }, (_, i) => `d${i}`)));
    const list = p.models.get(KeepwayListViewModel);
    await p.w.click("devicesPerPageUp");
    await p.w.click("devicesPerPageUp");
    expect(list.devicesPerPage).toBe(9);
    await p.w.click("devicesPerPageUp");
    expect(list.devicesPerPage).toBe(9);
    await p.w.click("devicesPerPageDown");
    expect(list.devicesPerPage).toBe(8);
  });

  it("switches between list and grid, and the grid between scrolling and pages", async () => {
    const p = await openPage(named(["a", "b"]));
    const page = () => p.w.key("keepwayPage")?.getAttribute("data-view");
    await p.w.click("viewOptionSelector");
    expect(p.entries("viewType")).toEqual(["Grid view", "List view ✓"]);
    await p.w.click("viewTypeGrid");
    expect(page()).toBe("grid");
    expect(p.w.key("viewTypeMenu")).toBeNull();
    expect(p.w.prefs).toHaveProperty("serverUiGridView", true);
    const grid = p.models.get(KeepwayGridViewModel);
    await p.w.click("gridPageButton");
    expect([grid.scrollableGrid, !!p.w.key("gridViewBottomBar")]).toEqual([false, true]);
    await p.w.click("gridScrollButton");
    expect([grid.scrollableGrid, !!p.w.key("gridViewBottomBar")]).toEqual([true, false]);
  });

  it("hides a column from the column menu and reorders by dragging", async () => {
    const p = await openPage(named(["a"]));
    await p.w.click("listColumnsSelector");
    await p.w.click("listOption_os");
    const titles = () =>
      [...document.querySelectorAll("[role=columnheader]")].map((c) => c.textContent);
    expect(titles()).toEqual(["Device", "Status", "Online/Offline since", "App version", ""]);
    const entry = (c: string) => p.w.key(`listOption_${c}`)!;
    await act(async () => {
      fireEvent.dragStart(entry("version"));
      fireEvent.dragOver(entry("name"));
      fireEvent.drop(entry("name"));
    });
    await settle();
    expect(titles()).toEqual(["App version", "Device", "Status", "Online/Offline since", ""]);
  });

  it.each([
    [0, 3, 4],
    [3, 0, 0],
    [2, 3, 4],
  ])("an entry dragged from %i onto %i lands at index %i", (from, onto, at) => {
    expect(dropIndex(from, onto)).toBe(at);
  });
});
