import { act, cleanup, fireEvent, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { NULL, Value, type ChannelValue } from "../../engine/channel_value";
import { flush } from "../../tests/fake_native";
import { DRAG_PRESS_MS } from "../file_manager_drag_views";
import { FOPS_ACTIONS_CHANNEL, FOPS_DATA_CHANNEL } from "../file_manager_model";
import { KEYBOARD_SHORTCUTS_CHANNEL } from "../../session/keyboard_shortcuts";
import { key, page, tap } from "../../session/tests/session_page_fixture";

const V = Value;
type Entry = [name: string, dir: boolean, size: number];
const listing = (local: boolean, path: string, entries: Entry[], error: string | null = null) =>
  V.list([
    V.bool(local),
    V.bool(true),
    V.string(path),
    error === null ? NULL : V.string(error),
    V.int64(BigInt(entries.length)),
    ...entries.flatMap(([n, d, s]) => [V.string(n), V.bool(d), V.int64(BigInt(s)), V.int64(0n)]),
  ]);
const progress = (second: number, name: string, size: number, done: number) =>
  V.list([
    V.int32(0),
    V.int32(second),
    V.string(name),
    V.int64(BigInt(size)),
    V.int64(BigInt(done)),
  ]);

// Plain data of what went out on fopsActions.
function plain(v: ChannelValue): unknown {
  if (v.kind === "list") return v.value.map(plain);
  if (v.kind === "null") return null;
  return (v as { value: unknown }).value;
}

async function openDialog() {
  const t = await page();
  const fops = (method: string, args: ChannelValue) => t.call(FOPS_DATA_CHANNEL, method, args);
  await fops("enable", V.bool(true));
  await tap("toolbarFileManagerButton");
  await fops("initFileManager", V.list([V.string("here"), V.string("there")]));
  await fops(
    "directoryChanged",
    listing(true, "home/me", [
      ["docs", true, 0],
      ["a.txt", false, 5],
    ]),
  );
  await fops("directoryChanged", listing(false, "srv", [["b.bin", false, 7]]));
  const sent = () =>
    t.native.sentOn(FOPS_ACTIONS_CHANNEL).map((s) => [s.method, plain(s.args)] as const);
  const since = () => {
    const n = sent().length;
    return () => sent().slice(n);
  };
  return { ...t, fops, sent, since };
}

const enabled = (k: string) => key(k)?.getAttribute("aria-disabled") === "false";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("file manager dialog", () => {
  it("the button shows only while offered and opens the dialog, which waits for the native side", async () => {
    const t = await page();
    expect(key("toolbarFileManagerButton")).toBe(null);
    // The shortcut does nothing while the feature is not offered.
    await t.call(KEYBOARD_SHORTCUTS_CHANNEL, "file_manager");
    expect(key("fileManagerDialog")).toBe(null);
    await t.call(FOPS_DATA_CHANNEL, "enable", V.bool(true));
    await t.call(KEYBOARD_SHORTCUTS_CHANNEL, "file_manager");
    expect(key("fileManagerProgress")).not.toBe(null);
    expect(t.native.sentOn(FOPS_ACTIONS_CHANNEL).map((s) => s.method)).toEqual(["start"]);
    await t.call(
      FOPS_DATA_CHANNEL,
      "initFileManager",
      V.list([V.string("here"), V.string("there")]),
    );
    expect(key("fileManagerProgress")).toBe(null);
    expect(key("fileManagerLocalDevice")!.textContent).toBe("hereLocal");
    expect(key("fileManagerRemoteDevice")!.textContent).toBe("thereRemote");
    await t.call(FOPS_DATA_CHANNEL, "enable", V.bool(false));
    expect(key("toolbarFileManagerButton")).toBe(null);
  });

  it("shows the panes' paths and rows; a folder has no size in a pane", async () => {
    await openDialog();
    expect((key("fileManagerLocalPath") as HTMLInputElement).value).toBe("/home/me");
    expect(key("fileManagerLocalEntry0")!.textContent).toBe("docs01/01/1601");
    expect(key("fileManagerLocalEntry1")!.textContent).toBe("a.txt.txt5.0 bytes01/01/1601");
  });

  it("goes to the folder typed into a pane's path on Enter; Escape puts the shown one back", async () => {
    const t = await openDialog();
    const field = key("fileManagerLocalPath") as HTMLInputElement;
    await act(async () => fireEvent.change(field, { target: { value: "/etc/x11" } }));
    await act(async () => fireEvent.keyDown(field, { key: "Escape" }));
    expect(field.value).toBe("/home/me");
    await act(async () => fireEvent.change(field, { target: { value: " /tmp/work " } }));
    await act(async () => fireEvent.keyDown(field, { key: "Enter" }));
    expect(t.sent().filter(([method]) => method === "goToFolder")).toEqual([
      ["goToFolder", [true, "tmp/work"]],
    ]);
  });

  it.each<
    [
      string,
      {
        local?: number;
        remote?: number;
        history?: boolean;
        queued?: boolean;
        historySel?: boolean;
      },
      string[],
    ]
  >([
    ["nothing selected", {}, []],
    [
      "a local row",
      { local: 1 },
      ["fileManagerToRemote", "fileManagerLocalDelete", "Rename", "Transfer"],
    ],
    ["a remote row", { remote: 0 }, ["fileManagerToLocal", "fileManagerRemoteDelete"]],
    ["a queue entry on the queue tab", { queued: true }, ["fileManagerStop"]],
    [
      "a queue and a history entry on the queue tab",
      { queued: true, historySel: true },
      ["fileManagerStop"],
    ],
    [
      "a queue and a history entry on the history tab",
      { queued: true, historySel: true, history: true },
      ["fileManagerHistoryDelete"],
    ],
  ])("enabled controls with %s", async (_n, s, expected) => {
    const t = await openDialog();
    if (s.local !== undefined) await tap(`fileManagerLocalEntry${s.local}`);
    if (s.remote !== undefined) await tap(`fileManagerRemoteEntry${s.remote}`);
    if (s.historySel) {
      await t.fops("transferProgress", progress(9, "done.txt", 3, 3));
      await t.fops("finishedTransfer", V.list([V.int32(0), V.int32(9)]));
      await tap("fileManagerHistoryTab");
      await tap("fileManagerHistoryEntry0");
      await tap("fileManagerQueueTab");
    }
    if (s.queued) {
      await t.fops("transferProgress", progress(1, "big.iso", 100, 10));
      await tap("fileManagerQueueEntry0");
    }
    if (s.history) await tap("fileManagerHistoryTab");
    act(() => {
      fireEvent.contextMenu(key("fileManagerLocalEntries")!, { clientX: 5, clientY: 5 });
    });
    const menu = (k: string) =>
      !key(`fileManagerLocalMenu${k}`)!.classList.contains("Mui-disabled");
    const controls = [
      "fileManagerToRemote",
      "fileManagerToLocal",
      "fileManagerLocalDelete",
      "fileManagerRemoteDelete",
      "fileManagerHistoryDelete",
      "fileManagerStop",
    ].filter(enabled);
    const entries = ["Rename", "Transfer"].filter(menu);
    expect([...controls, ...entries]).toEqual(expected);
    expect(menu("Refresh")).toBe(true);
  });

  it("the arrow buttons and the context menu transfer the selection to the other side", async () => {
    const t = await openDialog();
    let sent = t.since();
    await tap("fileManagerLocalEntry1");
    await tap("fileManagerToRemote");
    await tap("fileManagerRemoteEntry0");
    await tap("fileManagerToLocal");
    expect(sent()).toEqual([
      ["transferItem", [true, "a.txt", "home/me", "srv"]],
      ["transferItem", [false, "b.bin", "srv", "home/me"]],
    ]);
    sent = t.since();
    await tap("fileManagerRemoteEntry0");
    act(() => {
      fireEvent.contextMenu(key("fileManagerRemoteEntries")!, { clientX: 5, clientY: 5 });
    });
    await tap("fileManagerRemoteMenuTransfer");
    expect(sent()).toEqual([["transferItem", [false, "b.bin", "srv", "home/me"]]]);
  });

  it.each<[string, string, [string, unknown][]]>([
    [
      "on the other pane sends transferItem",
      "fileManagerRemoteEntries",
      [["transferItem", [true, "a.txt", "home/me", "srv"]]],
    ],
    ["on its own pane does nothing", "fileManagerLocalEntries", []],
  ])("a local entry dropped %s", async (_n, target, expected) => {
    const t = await openDialog();
    const sent = t.since();
    let now = 1000;
    vi.spyOn(Date, "now").mockImplementation(() => now);
    const row = key("fileManagerLocalEntry1")!;
    await act(async () => {
      fireEvent.pointerDown(row, { button: 0, pointerId: 1, clientX: 10, clientY: 10 });
      now += DRAG_PRESS_MS;
      fireEvent.pointerMove(window, { pointerId: 1, clientX: 400, clientY: 50 });
    });
    expect(key("fileManagerDragGhost")!.textContent).toContain("a.txt");
    await act(async () => {
      fireEvent.pointerUp(key(target)!, { pointerId: 1, clientX: 400, clientY: 50 });
      await flush();
    });
    await waitFor(() => expect(key("fileManagerDragGhost")).toBe(null));
    expect(sent()).toEqual(expected);
  });

  it("a quick press and move is no drag", async () => {
    const t = await openDialog();
    const sent = t.since();
    const row = key("fileManagerLocalEntry1")!;
    await act(async () => {
      fireEvent.pointerDown(row, { button: 0, pointerId: 1 });
      fireEvent.pointerMove(window, { pointerId: 1, clientX: 400, clientY: 50 });
      fireEvent.pointerUp(key("fileManagerRemoteEntries")!, { pointerId: 1 });
      await flush();
    });
    expect(key("fileManagerDragGhost")).toBe(null);
    expect(sent()).toEqual([]);
  });

  it("Enter and a double click open a folder; a file stays", async () => {
    const t = await openDialog();
    const sent = t.since();
    await act(async () => {
      fireEvent.keyDown(key("fileManagerLocalEntry0")!, { key: "Enter" });
      fireEvent.keyDown(key("fileManagerLocalEntry1")!, { key: "Enter" });
      fireEvent.doubleClick(key("fileManagerLocalEntry0")!);
      await flush();
    });
    expect(sent()).toEqual([
      ["enterFolder", [true, "docs"]],
      ["enterFolder", [true, "docs"]],
    ]);
  });

  it("delete asks first and deletes on Yes only", async () => {
    const t = await openDialog();
    const sent = t.since();
    await tap("fileManagerRemoteEntry0");
    await tap("fileManagerRemoteDelete");
    expect(key("messageDialog")!.textContent).toContain(
      "Do you really want to delete file/folder: b.bin?",
    );
    await tap("dialogNoButton");
    expect(sent()).toEqual([]);
    await tap("fileManagerRemoteDelete");
    await tap("dialogYesButton");
    expect(sent()).toEqual([["deleteItem", [false, "b.bin"]]]);
  });

  it("rename edits the row in place and sends the new name", async () => {
    const t = await openDialog();
    const sent = t.since();
    await tap("fileManagerLocalEntry1");
    act(() => {
      fireEvent.contextMenu(key("fileManagerLocalEntries")!, { clientX: 5, clientY: 5 });
    });
    await tap("fileManagerLocalMenuRename");
    const field = key("fileManagerLocalRenameTextField")!;
    await act(async () => {
      fireEvent.change(field, { target: { value: "b.txt" } });
      fireEvent.keyDown(field, { key: "Enter" });
      await flush();
    });
    expect(sent()).toEqual([["renameItem", [true, "a.txt", "b.txt"]]]);
    expect(key("fileManagerLocalRenameTextField")).toBe(null);
  });

  it("an error is shown once in the error dialog; a second one before it is dropped", async () => {
    const t = await openDialog();
    await act(async () => {
      void t.native.call(
        FOPS_DATA_CHANNEL,
        "fileOperationError",
        V.string("Error creating folder"),
      );
      void t.native.call(
        FOPS_DATA_CHANNEL,
        "fileOperationError",
        V.string("Error deleting file or folder"),
      );
      await flush();
    });
    expect(key("messageDialog")!.textContent).toContain("Error creating folder");
    await tap("dialogYesButton");
    await waitFor(() => expect(key("messageDialog")).toBe(null));
    await flush();
    expect(key("messageDialog")).toBe(null);
    // The native side gave up: the user learns it in the same dialog.
    await t.fops("showError", V.string("File transfer is not available."));
    expect(key("messageDialog")!.textContent).toContain("File transfer is not available.");
  });

  it("empty, refused and grid panes", async () => {
    const t = await openDialog();
    await t.fops("directoryChanged", listing(false, "srv/secret", [], "AccessDenied"));
    expect(key("fileManagerAccessDenied")!.textContent).toBe("Access denied");
    await t.fops("directoryChanged", listing(false, "srv/empty", []));
    expect(key("fileManagerEmpty")!.textContent).toBe("Drop your files here");
    const titles = (side: string) =>
      key(`fileManager${side}Explorer`)!.textContent!.includes("Last modified");
    await tap("fileManagerLocalViewType");
    expect([titles("Local"), titles("Remote")]).toEqual([false, true]);
    expect(key("fileManagerLocalViewType")!.getAttribute("aria-label")).toBe("List view");
  });

  it("the queue shows progress and totals; the history its entries with their sizes", async () => {
    const t = await openDialog();
    expect(key("fileManagerQueueEmpty")!.textContent).toBe("No files currently being transferred");
    expect(key("fileManagerTotal")!.textContent).toBe("Total size: 0 bytes, no items");
    await t.fops("transferProgress", progress(1, "empty.txt", 0, 0));
    await t.fops("transferProgress", progress(2, "big.iso", 3, 1));
    expect(key("fileManagerQueuePercent0")!.textContent).toBe("0%");
    expect(key("fileManagerQueuePercent1")!.textContent).toBe("34%");
    expect(key("fileManagerTotal")!.textContent).toBe("Total size: 3.0 bytes, 2 items");
    await t.fops("finishedTransfer", V.list([V.int32(0), V.int32(2)]));
    await tap("fileManagerHistoryTab");
    expect(key("fileManagerHistoryEntry0")!.textContent).toContain("Transferred successfully");
    expect(key("fileManagerTotal")!.textContent).toBe("Total size: 3.0 bytes, 1 item");
    expect(key("fileManagerHistoryReason0")).toBe(null);
  });

  it("a failed row says why on its own second line", async () => {
    const t = await openDialog();
    await t.fops("transferProgress", progress(1, "full.bin", 3, 1));
    const why = "Not enough space on the disk";
    await t.fops(
      "failedTransfer",
      V.list([
        V.int32(0),
        V.int32(1),
        V.string("full.bin"),
        V.int64(3n),
        V.int64(1n),
        V.string(why),
      ]),
    );
    await tap("fileManagerHistoryTab");
    const row = key("fileManagerHistoryEntry0")!;
    expect(row.textContent).toContain("Failed");
    const reason = key("fileManagerHistoryReason0")!;
    expect(reason.textContent).toBe(why);
    expect(row.contains(reason)).toBe(true);
  });

  it("Escape and the close button close the dialog and stop the native side", async () => {
    const t = await openDialog();
    const sent = t.since();
    await act(async () => {
      fireEvent.keyDown(key("fileManagerLocalEntry0")!, { key: "Escape" });
      await flush();
    });
    expect(key("fileManagerDialog")).toBe(null);
    expect(sent()).toEqual([["start", false]]);
    await tap("toolbarFileManagerButton");
    await tap("fileManagerClose");
    expect(key("fileManagerDialog")).toBe(null);
  });
  it("a folder of 100,000 entries builds only the rows in view; scrolling and keys reach the rest", async () => {
    const t = await openDialog();
    const many: Entry[] = Array.from({ length: 100_000 }, (_x, i) => [`f${i}`, false, i]);
    await t.fops("directoryChanged", listing(false, "srv/big", many));
    const pane = key("fileManagerRemoteEntries")!;
    const drawn = () =>
      [...pane.querySelectorAll('[data-key^="fileManagerRemoteName"]')].map((e) => e.textContent);
    expect(pane.dataset["count"]).toBe("100000");
    // The tests lay nothing out: the pane counts as 260 high, 11 rows and 3 beyond.
    expect(drawn()).toEqual(Array.from({ length: 14 }, (_x, i) => `f${i}`));
    await act(async () => {
      pane.scrollTop = 24 * 50_000;
      fireEvent.scroll(pane);
    });
    expect(drawn()[0]).toBe("f49997");
    expect(drawn()).toContain("f50010");
    expect(drawn()).not.toContain("f0");
    // End selects the last entry, builds its row and moves the focus onto it.
    await act(async () => {
      fireEvent.keyDown(pane, { key: "End" });
      await flush();
    });
    expect(key("fileManagerRemoteEntry99999")!.getAttribute("aria-selected")).toBe("true");
    expect(document.activeElement).toBe(key("fileManagerRemoteEntry99999"));
    expect(drawn()).not.toContain("f50010");
    // From the focused row the keys go on; Enter still acts on the row.
    await act(async () => {
      fireEvent.keyDown(key("fileManagerRemoteEntry99999")!, { key: "PageUp" });
      await flush();
    });
    expect(document.activeElement).toBe(key("fileManagerRemoteEntry99989"));
    await act(async () => {
      fireEvent.keyDown(document.activeElement!, { key: "Home" });
      await flush();
    });
    expect(document.activeElement).toBe(key("fileManagerRemoteEntry0"));
    expect(pane.scrollTop).toBe(0);
    // The grid builds rows of four the same way.
    await tap("fileManagerRemoteViewType");
    const cells = () => pane.querySelectorAll('[data-key^="fileManagerRemoteEntry"]').length;
    expect(cells()).toBeLessThan(40);
    await act(async () => {
      fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
      await flush();
    });
    expect(document.activeElement).toBe(key("fileManagerRemoteEntry4"));
  });

  it("a folder too large to show says so, in the user's language", async () => {
    const t = await openDialog();
    await t.fops("directoryChanged", listing(false, "srv/huge", [], "TooManyEntries"));
    expect(key("fileManagerTooManyEntries")!.textContent).toBe("Too many entries to show");
    expect(key("fileManagerRemoteEntry0")).toBe(null);
    // Listed again below the limit, the entries are back.
    await t.fops("directoryChanged", listing(false, "srv/huge", [["a", false, 1]]));
    expect(key("fileManagerTooManyEntries")).toBe(null);
    expect(key("fileManagerRemoteEntry0")).not.toBe(null);
  });
});
