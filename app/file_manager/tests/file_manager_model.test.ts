import { describe, expect, it } from "vitest";
import { NULL, Value, asList, type ChannelValue } from "../../engine/channel_value";
import { encodeErrorReply } from "../../engine/channel_codec";
import { FakeMessenger } from "../../engine/fake_messenger";
import { flush, ok } from "../../tests/fake_native";
import {
  FOPS_ACTIONS_CHANNEL,
  FOPS_DATA_CHANNEL,
  FileManagerModel,
  MAX_SHOWN_ENTRIES,
  TransferId,
  TransferView,
  type FileData,
  keyTarget,
} from "../file_manager_model";

const entry = (name: string, size: number): FileData => ({
  transferId: new TransferId(1, size),
  name,
  isDirectory: false,
  size: BigInt(size),
  time: new Date(0),
  transferred: BigInt(size),
  status: "isComplete",
});

function history(sizes: number[]) {
  const model = new FileManagerModel();
  sizes.forEach((s, i) => model.transferHistory.add(entry(`f${i}`, s)));
  let changes = 0;
  model.subscribe(() => changes++);
  return { model, h: model.transferHistory, changes: () => changes };
}

describe("transfer history deletion", () => {
  it.each<[string, number[], number, string[], number | undefined, bigint]>([
    ["the last row selects the new last row", [10, 20, 30], 2, ["f0", "f1"], 1, 30n],
    ["a middle row leaves the next one selected", [10, 20, 30], 1, ["f0", "f2"], 1, 40n],
    ["the first row leaves the next one selected", [10, 20, 30], 0, ["f1", "f2"], 0, 50n],
    ["the only row leaves no selection", [10], 0, [], undefined, 0n],
  ])("deleting %s", (_name, sizes, selected, names, selection, total) => {
    const t = history(sizes);
    t.model.setHistorySelectedIndex(selected);
    t.model.deleteSelectedHistoryItem();
    expect(t.h.files.map((f) => f.name)).toEqual(names);
    expect(t.h.selectedIndex).toBe(selection);
    expect(t.h.totalSize).toBe(total);
    expect(t.changes()).toBe(2);
  });

  it("deleting the last rows one after another empties the history", () => {
    const t = history([1, 2, 3]);
    t.model.setHistorySelectedIndex(2);
    for (let i = 0; i < 3; i++) {
      t.model.deleteSelectedHistoryItem();
      const sel = t.h.selectedIndex;
      expect(sel === undefined || sel < t.h.files.length).toBe(true);
    }
    expect([t.h.files.length, t.h.selectedIndex, t.h.totalSize]).toEqual([0, undefined, 0n]);
    // Nothing selected: nothing to delete and nothing to tell.
    t.model.deleteSelectedHistoryItem();
    expect(t.changes()).toBe(4);
  });

  it("selecting the selected row deselects it", () => {
    const t = history([1, 2]);
    t.model.setHistorySelectedIndex(1);
    t.model.setHistorySelectedIndex(1);
    expect(t.h.selectedIndex).toBeUndefined();
  });
});

// The model against a scripted native side.
const V = Value;
type Entry = [name: string, dir: boolean, size: number, ticks: bigint];
const listing = (local: boolean, path: string, error: string | null, entries: Entry[]) =>
  V.list([
    V.bool(local),
    V.bool(true),
    V.string(path),
    error === null ? NULL : V.string(error),
    V.int64(BigInt(entries.length)),
    ...entries.flatMap(([n, d, s, t]) => [V.string(n), V.bool(d), V.int64(BigInt(s)), V.int64(t)]),
  ]);
const progress = (a: number, b: number, name: string, size: number, done: number) =>
  V.list([V.int32(a), V.int32(b), V.string(name), V.int64(BigInt(size)), V.int64(BigInt(done))]);
const ids = (a: number, b: number) => V.list([V.int32(a), V.int32(b)]);

function native() {
  const fake = new FakeMessenger();
  fake.answerAny(FOPS_ACTIONS_CHANNEL, () => ok());
  const logs: string[] = [];
  const model = new FileManagerModel(fake, (...a) => logs.push(a.join(" ")));
  let changes = 0;
  model.subscribe(() => changes++);
  const report = async (method: string, args: ChannelValue) => {
    await fake.call(FOPS_DATA_CHANNEL, method, args);
    await flush();
  };
  const actions = () =>
    fake.sentOn(FOPS_ACTIONS_CHANNEL).map((s) => [s.method, plain(s.args)] as const);
  return { fake, model, logs, report, actions, changes: () => changes };
}

// Channel values as plain data, for comparing what was sent.
function plain(v: ChannelValue): unknown {
  if (v.kind === "list") return v.value.map(plain);
  if (v.kind === "null") return null;
  if (v.kind === "int64") return Number(v.value);
  return (v as { value: unknown }).value;
}

async function filled() {
  const t = native();
  await t.report(
    "directoryChanged",
    listing(true, "home/me", null, [
      ["a.txt", false, 5, 0n],
      ["docs", true, 0, 0n],
    ]),
  );
  await t.report("directoryChanged", listing(false, "srv", null, [["b.bin", false, 7, 0n]]));
  t.fake.sent.length = 0;
  return t;
}

describe("file manager reports", () => {
  it("initFileManager fetches both roots, goes home, empties the history and names the panes", async () => {
    const t = native();
    t.model.transferHistory.add(entry("old", 3));
    t.model.setSelectedIndex(true, 0);
    await t.report("initFileManager", V.list([V.string("here"), V.string("there")]));
    expect(t.actions()).toEqual([
      ["fetchRoot", true],
      ["fetchRoot", false],
      ["home", true],
      ["home", false],
    ]);
    const m = t.model;
    expect([m.ready, m.localView.machineName, m.remoteView.machineName]).toEqual([
      true,
      "here",
      "there",
    ]);
    expect([
      m.transferHistory.files.length,
      m.transferHistory.totalSize,
      m.localView.selectedIndex,
    ]).toEqual([0, 0n, undefined]);
  });

  it("a transfer that ends while initFileManager waits stays in the history", async () => {
    const t = native();
    t.model.transferHistory.add(entry("old", 3));
    let answer = () => {};
    const held = new Promise<Uint8Array>((resolve) => (answer = () => resolve(ok())));
    t.fake.answer(FOPS_ACTIONS_CHANNEL, "fetchRoot", () => held);
    // A command-line batch runs before the file manager is told it started.
    await t.report("transferProgress", progress(0, 1, "early.txt", 4, 0));
    const init = t.report("initFileManager", V.list([V.string("here"), V.string("there")]));
    await flush();
    await t.report("finishedTransfer", ids(0, 1));
    answer();
    await init;
    await flush(50);
    expect(t.logs).toEqual([]);
    expect(t.model.ready).toBe(true);
    expect(t.model.transferHistory.files.map((f) => f.name)).toEqual(["early.txt"]);
    expect(t.model.transferHistory.totalSize).toBe(4n);
  });

  it("initFileManager with three names leaves the model not ready and says why", async () => {
    const t = native();
    await t.report("initFileManager", V.list(["a", "b", "c"].map(V.string)));
    expect(t.model.ready).toBe(false);
    expect(t.logs.join()).toMatch(/Pattern matching error/);
  });

  it.each<[string, string | null, boolean]>([
    ["AccessDenied sets accessDenied", "AccessDenied", true],
    ["another error clears it", "NotFound", false],
    ["no error clears it", null, false],
  ])("a listing: %s", async (_n, error, denied) => {
    const t = native();
    t.model.remoteView.accessDenied = !denied;
    await t.report("directoryChanged", listing(false, "x/y", error, [["f", false, 1, 0n]]));
    const v = t.model.remoteView;
    expect([v.accessDenied, v.currentPath, v.currentPathForDisplay]).toEqual([
      denied,
      "x/y",
      "/x/y",
    ]);
    expect(t.model.localView.files).toHaveLength(0);
  });

  it("a listing reads its entries; time 0 is 1601-01-01 UTC", async () => {
    const t = native();
    const ticks = 116444736000000000n + 10_000_000n; // 1970-01-01 00:00:01
    await t.report(
      "directoryChanged",
      listing(true, "p", null, [
        ["d", true, 0, 0n],
        ["f.c", false, 9, ticks],
      ]),
    );
    const [d, f] = t.model.localView.files;
    expect([d!.name, d!.isDirectory, d!.time.toISOString()]).toEqual([
      "d",
      true,
      "1601-01-01T00:00:00.000Z",
    ]);
    expect([f!.size, f!.time.toISOString(), f!.status]).toEqual([
      9n,
      "1970-01-01T00:00:01.000Z",
      "isPending",
    ]);
  });

  const listingHead = [V.bool(true), V.bool(true), V.string("p"), NULL, V.int64(1n)];
  const oneEntry = [V.string("x"), V.bool(false), V.int64(1n), V.int64(0n)];
  it.each<[string, ChannelValue]>([
    [
      "a count that is not the entries'",
      V.list([...listingHead.slice(0, 4), V.int64(2n), ...oneEntry]),
    ],
    ["a name that is not a text", V.list([...listingHead, V.int32(1), ...oneEntry.slice(1)])],
    [
      "a folder flag that is not a boolean",
      V.list([...listingHead, oneEntry[0]!, NULL, ...oneEntry.slice(2)]),
    ],
    [
      "a size that is not an integer",
      V.list([...listingHead, ...oneEntry.slice(0, 2), V.string("1"), oneEntry[3]!]),
    ],
    [
      "a time that is not an integer",
      V.list([...listingHead, ...oneEntry.slice(0, 3), V.double(0)]),
    ],
    ["not a list", V.string("p")],
  ])("a listing with %s is logged and leaves the pane as it was", async (_what, bad) => {
    const t = await filled();
    await t.report("directoryChanged", bad);
    expect(t.model.localView.currentPath).toBe("home/me");
    expect(t.logs[0]).toMatch(/^Failed to list files: '.*'\.$/);
  });

  it("progress queues an unknown id as pending, then updates it; a new size means in progress", async () => {
    const t = native();
    await t.report("transferProgress", progress(1, 2, "docs", 100, 0));
    await t.report("transferProgress", progress(0, 3, "a.txt", 10, 4));
    const q = t.model.transferQueue;
    expect(q.files.map((f) => [f.name, f.isDirectory, f.status])).toEqual([
      ["docs", true, "isPending"],
      ["a.txt", false, "isPending"],
    ]);
    expect(q.totalSize).toBe(110n);
    await t.report("transferProgress", progress(1, 2, "docs", 100, 50));
    expect([q.files[0]!.transferred, q.files[0]!.status]).toEqual([50n, "isPending"]);
    await t.report("transferProgress", progress(1, 2, "docs", 300, 60));
    expect([q.files[0]!.size, q.files[0]!.status, q.totalSize]).toEqual([300n, "inProgress", 310n]);
  });

  it.each<[string, string]>([
    ["finishedTransfer", "isComplete"],
    ["failedTransfer", "hasFailed"],
    ["cancelledTransfer", "wasCancelled"],
  ])("%s moves the transfer to the history and refreshes both panes", async (method, status) => {
    const t = native();
    await t.report("transferProgress", progress(0, 1, "a", 10, 10));
    await t.report("transferProgress", progress(0, 2, "b", 20, 0));
    await t.report(method, ids(0, 1));
    const names = (v: TransferView) => v.files.map((f) => f.name);
    expect([names(t.model.transferQueue), t.model.transferQueue.totalSize]).toEqual([["b"], 20n]);
    expect(t.model.transferHistory.files.map((f) => [f.name, f.status])).toEqual([["a", status]]);
    expect(t.model.transferHistory.totalSize).toBe(10n);
    expect(t.actions()).toEqual([
      ["refresh", true],
      ["refresh", false],
    ]);
  });

  it("a failure keeps its reason; other ends and a failure without one keep none", async () => {
    const t = native();
    for (const [n, name] of [
      [1, "a"],
      [2, "b"],
      [3, "c"],
    ] as const)
      await t.report("transferProgress", progress(0, n, name, 10, 0));
    const withText = (n: number, text: string) =>
      V.list([...asList(progress(0, n, "", 10, 0)), V.string(text)]);
    await t.report("failedTransfer", withText(1, "Not enough space on the disk"));
    await t.report("failedTransfer", ids(0, 2));
    await t.report("finishedTransfer", withText(3, "ignored"));
    expect(t.model.transferHistory.files.map((f) => [f.name, f.status, f.reason])).toEqual([
      ["a", "hasFailed", "Not enough space on the disk"],
      ["b", "hasFailed", undefined],
      ["c", "isComplete", undefined],
    ]);
  });

  it("an end report for an unknown id still refreshes both panes", async () => {
    const t = native();
    await t.report("finishedTransfer", ids(4, 4));
    expect(t.model.transferHistory.files).toEqual([]);
    expect(t.actions()).toEqual([
      ["refresh", true],
      ["refresh", false],
    ]);
  });

  it("a second error before the first is shown is dropped; showError uses the same slot", async () => {
    const t = native();
    await t.report("fileOperationError", V.string("Error creating folder"));
    await t.report("showError", V.string("File transfer is not available"));
    expect(t.model.pendingError).toBe("Error creating folder");
    t.model.clearError();
    await t.report("showError", V.string("File transfer is not available"));
    expect(t.model.pendingError).toBe("File transfer is not available");
  });

  it("enable switches the feature and tells the listeners", async () => {
    const t = native();
    await t.report("enable", V.bool(true));
    expect([t.model.enabled, t.changes()]).toEqual([true, 1]);
  });
});

describe("file manager actions", () => {
  it.each<[string, (m: FileManagerModel) => Promise<unknown> | void, [string, unknown][]]>([
    ["home", (m) => m.navigateHome(false), [["home", false]]],
    ["up", (m) => m.navigateFolderUp(true), [["upFolder", true]]],
    ["refresh", (m) => m.refresh(true), [["refresh", true]]],
    ["enter a folder", (m) => m.navigateToFolder(true, 1), [["enterFolder", [true, "docs"]]]],
    ["enter a file: nothing", (m) => m.navigateToFolder(true, 0), []],
    ["hidden files", (m) => m.toggleHiddenFiles(false), [["setShowHiddenFiles", [false, true]]]],
    [
      "upload",
      (m) => m.transferItem(true, 0),
      [["transferItem", [true, "a.txt", "home/me", "srv"]]],
    ],
    [
      "download",
      (m) => m.transferItem(false, 0),
      [["transferItem", [false, "b.bin", "srv", "home/me"]]],
    ],
    ["transfer of nothing", (m) => m.transferItem(true, undefined), []],
    ["delete", (m) => m.deleteItem(false, 0), [["deleteItem", [false, "b.bin"]]]],
    ["delete nothing", (m) => m.deleteItem(false, undefined), []],
    [
      "new folder",
      (m) => m.createFolder(true, "New folder"),
      [["createFolder", [true, "New folder"]]],
    ],
    ["start", (m) => m.startFileManager(true), [["start", true]]],
  ])("%s", async (_n, act, sent) => {
    const t = await filled();
    await act(t.model);
    expect(t.actions()).toEqual(sent);
  });

  it("rename sends the entry under edit and ends the edit; starting one ends the other pane's", async () => {
    const t = await filled();
    t.model.startRenameItem(false, 0);
    t.model.startRenameItem(true, 1);
    expect([t.model.localView.renameIndex, t.model.remoteView.renameIndex]).toEqual([1, undefined]);
    await t.model.renameItem(true, "papers");
    expect(t.actions()).toEqual([["renameItem", [true, "docs", "papers"]]]);
    expect(t.model.localView.renameIndex).toBeUndefined();
  });

  it("an index outside the pane is a range error before anything is sent", async () => {
    const t = await filled();
    await expect(t.model.transferItem(true, 2)).rejects.toThrow(RangeError);
    await expect(t.model.deleteItem(false, 1)).rejects.toThrow(RangeError);
    expect(t.actions()).toEqual([]);
  });

  it.each<[string, string, (m: FileManagerModel) => Promise<void>, string]>([
    ["transferItem", "transferItem", (m) => m.transferItem(true, 0), "Failed to transfer item: '"],
    ["deleteItem", "deleteItem", (m) => m.deleteItem(true, 0), "Failed to delete item: '"],
    [
      "createFolder",
      "createFolder",
      (m) => m.createFolder(true, "n"),
      "Failed to create folder: '",
    ],
    ["renameItem", "renameItem", (m) => m.renameItem(true, "n"), "Failed to rename item: '"],
  ])(
    "a platform error of %s is logged and leaves the model as it was",
    async (_n, method, act, text) => {
      const t = await filled();
      t.fake.answer(FOPS_ACTIONS_CHANNEL, method, () => encodeErrorReply("ERR", "disk on fire"));
      t.model.setSelectedIndex(true, 0);
      t.model.startRenameItem(true, 0);
      await act(t.model);
      expect([t.model.localView.selectedIndex, t.model.localView.renameIndex]).toEqual([0, 0]);
      expect(t.logs).toHaveLength(1);
      expect(t.logs[0]!.startsWith(text) && t.logs[0]!.includes("disk on fire")).toBe(true);
    },
  );

  it("a failing hidden-files call keeps the pane's setting", async () => {
    const t = await filled();
    t.fake.answer(FOPS_ACTIONS_CHANNEL, "setShowHiddenFiles", () => encodeErrorReply("E", "no"));
    await t.model.toggleHiddenFiles(true);
    expect([t.model.localView.showHidden, t.logs.length]).toEqual([false, 1]);
  });

  it("a transfer clears the source pane's selection; selecting the selected row deselects it", async () => {
    const t = await filled();
    t.model.setSelectedIndex(true, 0);
    t.model.setSelectedIndex(false, 0);
    await t.model.transferItem(true, 0);
    expect([t.model.localView.selectedIndex, t.model.remoteView.selectedIndex]).toEqual([
      undefined,
      0,
    ]);
    t.model.setSelectedIndex(false, 0);
    expect(t.model.remoteView.selectedIndex).toBeUndefined();
  });

  it("stopping sends the selected queue entry's id", async () => {
    const t = native();
    await t.report("transferProgress", progress(7, -2, "big", 10, 1));
    await t.model.stopSelectedTransfer();
    t.model.setTransferSelectedIndex(0);
    await t.model.stopSelectedTransfer();
    expect(t.actions()).toEqual([["cancelTransfer", [7, -2]]]);
  });

  it("closing hides the dialog, stops the native side and is no longer ready; panes stay", async () => {
    const t = await filled();
    await t.report("initFileManager", V.list([V.string("a"), V.string("b")]));
    await t.model.startFileManager(false);
    expect([t.model.dialogShown, t.model.ready, t.model.localView.files.length]).toEqual([
      false,
      false,
      2,
    ]);
  });
});

describe("a pane's selection by key", () => {
  // key, selected, count, columns, rows in a page, the row it moves to.
  it.each<[string, number | undefined, number, number, number, number | undefined]>([
    ["ArrowDown", undefined, 100_000, 1, 10, 0],
    ["ArrowUp", undefined, 100_000, 1, 10, 0],
    ["ArrowDown", 5, 100_000, 1, 10, 6],
    ["ArrowUp", 5, 100_000, 1, 10, 4],
    ["ArrowUp", 0, 100_000, 1, 10, 0],
    ["ArrowDown", 99_999, 100_000, 1, 10, 99_999],
    ["End", undefined, 100_000, 1, 10, 99_999],
    ["Home", 70_000, 100_000, 1, 10, 0],
    ["PageDown", 3, 100_000, 1, 10, 13],
    ["PageDown", 99_995, 100_000, 1, 10, 99_999],
    ["PageUp", 3, 100_000, 1, 10, 0],
    ["PageUp", 50_000, 100_000, 1, 10, 49_990],
    // The grid: four to a row, left and right step by one.
    ["ArrowDown", 1, 10, 4, 3, 5],
    ["ArrowDown", 8, 10, 4, 3, 9],
    ["ArrowUp", 9, 10, 4, 3, 5],
    ["ArrowRight", 3, 10, 4, 3, 4],
    ["ArrowLeft", 4, 10, 4, 3, 3],
    ["ArrowRight", undefined, 10, 4, 3, 0],
    ["PageDown", 0, 100, 4, 3, 12],
    // Keys that move nothing.
    ["ArrowRight", 3, 10, 1, 3, undefined],
    ["ArrowLeft", 3, 10, 1, 3, undefined],
    ["a", 3, 10, 1, 3, undefined],
    ["End", undefined, 0, 1, 3, undefined],
  ])("%s from %s of %i in %i columns, pages of %i rows: %s", (k, sel, n, cols, page, to) => {
    expect(keyTarget(k, sel, n, cols, page)).toBe(to);
  });

  it("a key selects without toggling, tells once per move and leaves other keys alone", async () => {
    const t = native();
    const many: Entry[] = Array.from({ length: 100_000 }, (_x, i) => [`f${i}`, false, i, 0n]);
    await t.report("directoryChanged", listing(true, "big", null, many));
    const v = t.model.localView;
    expect(v.files).toHaveLength(100_000);
    const before = t.changes();
    expect(t.model.moveSelection(true, "End", 1, 10)).toBe(true);
    expect(v.selectedIndex).toBe(99_999);
    // At the end already: the key is taken, the selection stays, no change told.
    expect(t.model.moveSelection(true, "ArrowDown", 1, 10)).toBe(true);
    expect(v.selectedIndex).toBe(99_999);
    expect(t.model.moveSelection(true, "PageUp", 1, 10)).toBe(true);
    expect(v.selectedIndex).toBe(99_989);
    expect(t.model.moveSelection(true, "x", 1, 10)).toBe(false);
    expect(t.changes() - before).toBe(2);
    // The entry under the selection is the one the model names.
    expect(v.entry(v.selectedIndex!).name).toBe("f99989");
    expect(t.model.remoteView.selectedIndex).toBe(undefined);
  });
});

describe("a folder too large to show", () => {
  it.each<[string, string | null, number, boolean, number]>([
    ["at the limit is shown whole", null, MAX_SHOWN_ENTRIES, false, MAX_SHOWN_ENTRIES],
    ["past the limit is shown as too large", null, MAX_SHOWN_ENTRIES + 1, true, 0],
    ["marked by the native side is shown as too large", "TooManyEntries", 0, true, 0],
    ["refused is not too large", "AccessDenied", 0, false, 0],
  ])("a listing %s", async (_what, error, count, tooMany, shown) => {
    const t = await filled();
    const entries: Entry[] = Array.from({ length: count }, (_x, i) => [`f${i}`, false, 1, 0n]);
    await t.report("directoryChanged", listing(true, "big", error, entries));
    const v = t.model.localView;
    expect([v.currentPath, v.tooManyEntries, v.files.length]).toEqual(["big", tooMany, shown]);
    expect(t.logs).toEqual([]);
  });
});
