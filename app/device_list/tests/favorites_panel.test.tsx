import { afterEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { act, fireEvent } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { NULL, Value, asList, asText } from "../../engine/channel_value";
import {
  AB_KEEPWAY_CHANNEL,
  AB_LABEL_VIEW,
  FakeLabelModule,
  type AbLabel,
} from "../../tests/fake_native";
import { settle, startMainWindow, stopMainWindows } from "../../tests/main_window";
import { DeviceDragModel } from "../device_drag";
import { LONG_PRESS_MS, dropTargetProps, useLongPressDrag } from "../drag_handlers";
import { DeviceViewModel } from "../device_view_model";
import { UPDATE_SCOPES_CHANNEL } from "../scopes_model";
import { render } from "@testing-library/react";
import { MethodChannel } from "../../engine/method_channel";
import { FakeMessenger } from "../../engine/fake_messenger";

afterEach(() => {
  vi.useRealTimers();
  stopMainWindows();
});

const s = Value.string;
const oneScope = Value.list([
  Value.map([
    [s("id"), s("team:a")],
    [s("name"), s("alpha")],
    [s("groups"), Value.list([])],
    [s("restrictions"), Value.list([])],
    [s("children"), Value.list([])],
    [s("rootId"), NULL],
  ]),
]);

const start: AbLabel[] = [
  { id: "a", name: "Alpha", parent: "/" },
  { id: "a1", name: "Inner", parent: "a" },
  { id: "b", name: "Beta", parent: "/" },
];

async function openFavorites(labels = start) {
  const w = await startMainWindow({ prefs: { showOnboarding: false, showAllTips: false } });
  const module = new FakeLabelModule(
    w.native,
    labels.map((l) => ({ ...l })),
  );
  await act(async () => {
    await module.send();
  });
  await w.call(UPDATE_SCOPES_CHANNEL, "updatedScopes", oneScope);
  await w.click("sideBarKeepwayButton");
  await w.click("sideBarFavoritesButton");
  const row = (name: string) =>
    w.key(`favoriteItem_${name}`)?.querySelector<HTMLElement>('[role="button"]') ?? null;
  const fire = async (f: () => void) => {
    await act(async () => f());
    await settle();
  };
  const menuOn = (name: string) =>
    fire(() => fireEvent.contextMenu(w.key(`favoriteItem_${name}`)!));
  const type = async (text: string) => {
    const input = document.querySelector<HTMLInputElement>('[data-key="favoritesPanel"] input')!;
    await fire(() => fireEvent.change(input, { target: { value: text } }));
    await fire(() => fireEvent.keyDown(input, { key: "Enter" }));
  };
  const labelCalls = () => w.native.sentOn(AB_LABEL_VIEW).map((c) => [c.method, c.args]);
  return { w, module, row, fire, menuOn, type, labelCalls };
}

describe("favourites panel", () => {
  it("creates a nested folder, renames it and deletes it after the question", async () => {
    const p = await openFavorites();
    expect(p.row("Alpha")).not.toBeNull();
    expect(p.row("Inner")).toBeNull();
    await p.menuOn("Alpha");
    await p.w.click("favoritesMenuAddNested");
    await p.type("  Nested  ");
    expect(p.module.labels.at(-1)).toMatchObject({ name: "Nested", parent: "a" });
    expect(p.row("Nested")).not.toBeNull();

    await p.menuOn("Nested");
    await p.w.click("favoritesMenuRename");
    await p.type("Renamed");
    expect(p.row("Renamed")).not.toBeNull();

    await p.menuOn("Renamed");
    await p.w.click("favoritesMenuDelete");
    expect(p.w.key("messageDialog")).not.toBeNull();
    await p.w.click("dialogYesButton");
    expect(p.row("Renamed")).toBeNull();
    expect(p.labelCalls().map(([m]) => m)).toEqual(["createLabel", "editLabel", "deleteLabel"]);
    expect(p.module.labels.map((l) => l.name)).toEqual(["Alpha", "Inner", "Beta"]);
  });

  it("a folder's name is typed key by key, spaces and all", async () => {
    const p = await openFavorites();
    const user = userEvent.setup();
    await p.fire(() => fireEvent.contextMenu(p.w.key("favoritesPanel")!));
    await p.w.click("favoritesMenuAdd");
    const input = document.querySelector<HTMLInputElement>('[data-key="favoritesPanel"] input')!;
    expect(document.activeElement).toBe(input);
    await user.keyboard("Night shift{Enter}");
    await settle();
    expect(p.module.labels.at(-1)).toMatchObject({ name: "Night shift", parent: "/" });
    expect(p.row("Night shift")).not.toBeNull();
    // Renamed from the keyboard too.
    await p.menuOn("Night shift");
    await p.w.click("favoritesMenuRename");
    await user.keyboard("{End} two{Enter}");
    await settle();
    expect(p.row("Night shift two")).not.toBeNull();
  });

  it("the folder menu opened from the keyboard is walked with the arrow keys", async () => {
    const p = await openFavorites();
    const user = userEvent.setup();
    p.row("Beta")!.focus();
    // The menu key (or Shift+F10) sends a context menu to the focused row.
    await p.menuOn("Beta");
    await user.keyboard("{ArrowDown}");
    expect(document.activeElement).toBe(p.w.key("favoritesMenuAddNested"));
    await user.keyboard("{ArrowDown}");
    expect(document.activeElement).toBe(p.w.key("favoritesMenuRename"));
    await user.keyboard("{Enter}");
    await settle();
    const input = document.querySelector<HTMLInputElement>('[data-key="favoritesPanel"] input')!;
    expect(document.activeElement).toBe(input);
    await user.keyboard("{Escape}");
    await settle();
    expect(p.row("Beta")).not.toBeNull();
    expect(p.labelCalls()).toEqual([]);
  });

  it("the folder menu left with Escape gives the keyboard back to its row", async () => {
    const p = await openFavorites();
    const user = userEvent.setup();
    p.row("Beta")!.focus();
    await p.menuOn("Beta");
    expect(p.w.key("favoritesMenuRename")).not.toBeNull();
    await user.keyboard("{Escape}");
    await settle();
    expect(p.w.key("favoritesMenuRename")).toBeNull();
    expect(document.activeElement).toBe(p.row("Beta"));
  });

  it("narrows the list to a folder; deleting the chosen folder shows all devices", async () => {
    const p = await openFavorites();
    const byFavorite = () =>
      p.w.native
        .sentOn(AB_KEEPWAY_CHANNEL)
        .filter((c) => c.method === "filterServersByFavorite")
        .map((c) => (c.args.kind === "string" ? c.args.value : null));
    const before = byFavorite().length;
    await p.fire(() => fireEvent.click(p.row("Beta")!));
    expect(p.w.key("favoriteItem_Beta")?.dataset.selected).toBe("true");
    await p.menuOn("Beta");
    await p.w.click("favoritesMenuDelete");
    await p.w.click("dialogYesButton");
    expect(byFavorite().slice(before)).toEqual(["b", ""]);
    expect(p.w.key("favoritesAllDevices")?.dataset.selected).toBe("true");
  });

  it("bulk deletes the ticked folders and leaves the mode", async () => {
    const p = await openFavorites();
    await p.fire(() => fireEvent.contextMenu(p.w.key("favoritesPanel")!));
    await p.w.click("favoritesMenuBulkDelete");
    await p.w.click("favoriteTick_Alpha");
    await p.w.click("favoritesBulkDelete");
    await p.w.click("dialogYesButton");
    expect(p.module.labels.map((l) => l.name)).toEqual(["Beta"]);
    expect(p.w.key("favoritesBulkFooter")).toBeNull();
  });

  it.each([
    ["createLabel", "Failed to create new favorite:"],
    ["editLabel", "Failed to edit favorite:"],
    ["deleteLabel", "Failed to delete favorite:"],
  ])("a refused %s shows the stored tree and tells the user", async (method, text) => {
    const p = await openFavorites();
    p.module.failing.add(method);
    if (method === "createLabel") {
      await p.fire(() => fireEvent.contextMenu(p.w.key("favoritesPanel")!));
      await p.w.click("favoritesMenuAdd");
      await p.type("New");
    } else if (method === "editLabel") {
      await p.menuOn("Beta");
      await p.w.click("favoritesMenuRename");
      await p.type("Other");
    } else {
      await p.menuOn("Beta");
      await p.w.click("favoritesMenuDelete");
      await p.w.click("dialogYesButton");
    }
    expect(p.w.key("messageDialog")?.textContent).toContain(text);
    expect([p.row("Alpha"), p.row("Beta")].every((r) => r !== null)).toBe(true);
    expect(p.row("New") ?? p.row("Other")).toBeNull();
  });
});

// Fake timeouts that still run on their own (so the window settles), with
// Testing Library told how to advance them.
function holdTimers() {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"], shouldAdvanceTime: true });
  const g = globalThis as { jest?: unknown };
  g.jest = { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) };
  onTestFinished(() => {
    delete g.jest;
  });
  return userEvent.setup({ delay: null });
}

describe("folder drag", () => {
  it.each([
    {
      what: "a held folder dropped on another moves under it",
      from: "Beta",
      to: "favoriteItem_Alpha",
      held: LONG_PRESS_MS,
      edits: [["b", "Beta", "a"]],
      selected: "",
    },
    {
      what: "a short press is a click: no move, the folder is chosen",
      from: "Beta",
      to: "favoriteItem_Beta",
      held: LONG_PRESS_MS - 100,
      edits: [],
      selected: "b",
    },
    {
      what: "a held folder let go where it was neither moves nor is chosen",
      from: "Beta",
      to: "favoriteItem_Beta",
      held: LONG_PRESS_MS,
      edits: [],
      selected: "",
    },
    {
      what: "a nested folder dropped on All devices goes to the top",
      from: "Inner",
      to: "favoritesAllDevices",
      held: LONG_PRESS_MS,
      edits: [["a1", "Inner", "/"]],
      selected: "",
    },
    {
      what: "a folder is not moved below its own child",
      from: "Alpha",
      to: "favoriteItem_Inner",
      held: LONG_PRESS_MS,
      edits: [],
      selected: "",
    },
  ])("$what", async ({ from, to, held, edits, selected }) => {
    const p = await openFavorites();
    await p.w.click("favoriteArrow_Alpha");
    const user = holdTimers();
    await user.pointer({ keys: "[MouseLeft>]", target: p.row(from)! });
    await act(async () => {
      vi.advanceTimersByTime(held);
    });
    // Over the row's name, as a user lets go.
    const over = p.w.key(to)!.querySelector<HTMLElement>('[role="button"]')!;
    await user.pointer({ target: over });
    if (edits.length > 0) expect(p.w.key(to)!.dataset.highlighted).toBe("true");
    await user.pointer({ keys: "[/MouseLeft]", target: over });
    await settle();
    const sent = p.w.native.sentOn(AB_LABEL_VIEW).filter((c) => c.method === "editLabel");
    expect(sent.map((c) => asList(c.args).map((v) => asText(v)))).toEqual(edits);
    for (const [id, , parent] of edits)
      expect(p.module.labels.find((l) => l.id === id)?.parent).toBe(parent);
    const chosen = [...document.querySelectorAll<HTMLElement>('[data-selected="true"]')].map(
      (e) => e.dataset.key,
    );
    expect(chosen).toEqual([selected ? `favoriteItem_${from}` : "favoritesAllDevices"]);
    expect(document.querySelector('[data-highlighted="true"]')).toBeNull();
  });
});

// A device row of the list: the long-press handlers from the drag model.
function DeviceRow(props: { drag: DeviceDragModel; device: DeviceViewModel }) {
  return <div data-testid="device" {...useLongPressDrag(props.drag, props.device)} />;
}
function Folder(props: { drag: DeviceDragModel; dropped: string[] }) {
  return (
    <div
      data-testid="folder"
      {...dropTargetProps(props.drag, "a", (d) => props.dropped.push(d.uuid))}
    />
  );
}

describe("device drag onto a folder", () => {
  const device = () => {
    const native = new FakeMessenger();
    const record = Value.map([
      [s("name"), s("host1")],
      [s("uuid"), s("u1")],
      [s("status"), s("ONLINE")],
    ]);
    return {
      native,
      device: DeviceViewModel.fromMap(record, new MethodChannel(native, AB_KEEPWAY_CHANNEL)),
    };
  };

  it.each([
    { held: LONG_PRESS_MS, dropped: ["u1"] },
    { held: LONG_PRESS_MS - 100, dropped: [] },
  ])("held $held ms drops $dropped", async ({ held, dropped }) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    // Testing Library advances fake timers itself only where it finds jest's.
    const g = globalThis as { jest?: unknown };
    g.jest = { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) };
    onTestFinished(() => {
      delete g.jest;
    });
    const user = userEvent.setup({ delay: null });
    const drag = new DeviceDragModel();
    const got: string[] = [];
    const { device: d } = device();
    const ui = render(
      <>
        <DeviceRow drag={drag} device={d} />
        <Folder drag={drag} dropped={got} />
      </>,
    );
    const row = ui.getByTestId("device");
    const folder = ui.getByTestId("folder");
    await user.pointer({ keys: "[MouseLeft>]", target: row });
    await act(async () => {
      vi.advanceTimersByTime(held);
    });
    await user.pointer({ target: folder });
    await user.pointer({ keys: "[/MouseLeft]", target: folder });
    expect(got).toEqual(dropped);
    expect(drag.device).toBeNull();
    ui.unmount();
  });
});
