import { afterEach, describe, expect, it, onTestFinished, vi } from "vitest";
import userEvent from "@testing-library/user-event";
import { act, fireEvent } from "@testing-library/react";
import { NULL, Value, type ChannelValue } from "../../engine/channel_value";
import { osIconKind, sessionBadgeText } from "../device_parts";
import { deviceMenuPosition } from "../device_options_menu";
import {
  AB_KEEPWAY_CHANNEL,
  AB_KEEPWAY_FROM_NATIVE,
  FakeAddressBook,
  FakeLabelModule,
  abUuid,
  type AbRecord,
} from "../../tests/fake_native";
import { settle, startMainWindow, stopMainWindows } from "../../tests/main_window";
import { UPDATE_SCOPES_CHANNEL } from "../scopes_model";

afterEach(() => {
  vi.useRealTimers();
  stopMainWindows();
});

const s = Value.string;
const CONNECT_CHANNEL = "com.tessaly.connect/abAppChCb";

// A device map as the address book sends it, with the given entries.
function device(name: string, n: number, more: Record<string, ChannelValue> = {}): ChannelValue {
  const entries: Record<string, ChannelValue> = {
    name: s(name),
    uuid: s(abUuid(n)),
    status: s("ONLINE"),
    notInTeam: Value.bool(true),
    lastSeen: s("5/1/25, 5:30 PM"),
    ...more,
  };
  return Value.map(Object.entries(entries).map(([k, v]) => [s(k), v] as const));
}

// One team scope with its restrictions, as the directory sends it.
const teamScope = (restrictions: string[]) =>
  Value.list([
    Value.map([
      [s("id"), s("team:a")],
      [s("name"), s("alpha")],
      [s("groups"), Value.list([])],
      [s("restrictions"), Value.list(restrictions.map(s))],
      [s("children"), Value.list([])],
      [s("rootId"), NULL],
    ]),
  ]);

// The main window on the device page, in list or grid view, with an
// address book holding the records.
async function openPage(
  records: AbRecord[],
  grid: boolean,
  prefs: Record<string, unknown> = {},
  setUp: (ab: FakeAddressBook) => void = () => {},
) {
  const w = await startMainWindow({
    prefs: { showOnboarding: false, showAllTips: false, serverUiGridView: grid, ...prefs },
  });
  const ab = new FakeAddressBook(w.native, records);
  setUp(ab);
  // Nobody signs in: the dialog is closed as a user does, so that its
  // focus trap does not take the focus back from the page.
  await w.leaveSignIn();
  await w.click("sideBarKeepwayButton");
  await settle();
  const fire = async (f: () => void) => {
    await act(async () => f());
    await settle();
  };
  const shown = () => w.probe("keepwayDevices") ?? "";
  const pushList = (list: ChannelValue[]) =>
    w.call(AB_KEEPWAY_FROM_NATIVE, "updateServerList", Value.list(list));
  return { w, ab, fire, shown, pushList };
}

const named = (names: string[], more: Partial<AbRecord> = {}): AbRecord[] =>
  names.map((name, i) => ({ uuid: abUuid(i + 1), name, onlineStatus: 2, ...more }));

describe("device parts", () => {
  it.each([
    [0, null],
    [3, "3"],
    [4, "3+"],
    [12, "3+"],
  ])("%i sessions badge as %s", (n, text) => {
    expect(sessionBadgeText(n)).toBe(text);
  });

  it.each([
    ["Mac OS X", "apple"],
    ["iOS 17", "apple"],
    ["Windows Server 2022", "windows"],
    ["Ubuntu 22.04", "linux"],
    ["Android 14", "android"],
    ["Debian", "monitor"],
    ["Fedora", "monitor"],
    ["", "monitor"],
  ])("%s shows the %s icon", (os, kind) => {
    expect(osIconKind(os)).toBe(kind);
  });

  it.each([
    [
      { left: 10, top: 10 },
      { x: 10, y: 10 },
    ],
    [
      { left: 700, top: 10 },
      { x: 569, y: 10 },
    ],
    [
      { left: 10, top: 550 },
      { x: 10, y: 444 },
    ],
  ])("a menu for a button at %o opens at %o in an 800 x 600 window", (button, at) => {
    expect(deviceMenuPosition(button, { width: 800, height: 600 })).toEqual(at);
  });
});

describe("device page", () => {
  it("holds no hidden copy of the device names for tests: they read the model through the test link", async () => {
    const p = await openPage(named(["north", "south"]), false);
    expect(p.shown()).toBe("north | south");
    expect(document.body.textContent).not.toContain("north | south");
    expect(document.querySelectorAll("[hidden]")).toHaveLength(0);
  });

  it("shows each device's badge on its tile", async () => {
    const p = await openPage(
      [0, 3, 4, 12].map((n, i) => ({
        uuid: abUuid(i + 1),
        name: `s${n}`,
        activeConnections: n,
      })),
      true,
    );
    expect(p.w.key("keepwayGridView")).not.toBeNull();
    const badge = (n: number) => p.w.key(`deviceBadge_s${n}`)?.textContent ?? null;
    expect([0, 3, 4, 12].map(badge)).toEqual([null, "3", "3+", "3+"]);
  });

  it("shows each row's system icon, presence and details; missing ones as unknown", async () => {
    const p = await openPage([], false);
    await p.pushList([
      device("a", 1, { os: s("Mac OS X"), status: s("ONLINE") }),
      device("b", 2, { os: s("iOS 17"), status: s("online") }),
      device("c", 3, { os: s("Windows Server 2022"), status: s("Unknown") }),
      device("d", 4, { os: s("Ubuntu 22.04"), status: s("sleeping") }),
      device("e", 5, { os: s("Debian"), status: s("OFFLINE"), lastSeen: NULL }),
      device("f", 6, { os: s("Fedora"), status: s("service") }),
    ]);
    const row = (name: string) => p.w.key(`deviceRow_${name}`)!;
    const icon = (name: string) =>
      row(name).querySelector("[data-os-icon]")?.getAttribute("data-os-icon");
    const status = (name: string) => [
      p.w.key(`deviceStatus_${name}`)?.textContent,
      row(name).querySelector("[data-presence]")?.getAttribute("data-presence"),
    ];
    expect(["a", "b", "c", "d", "e", "f"].map(icon)).toEqual([
      "apple",
      "apple",
      "windows",
      "linux",
      "monitor",
      "monitor",
    ]);
    expect(["a", "b", "c", "d", "e", "f"].map(status)).toEqual([
      ["ONLINE", "online"],
      ["ONLINE", "online"],
      ["UNKNOWN", "unknown"],
      ["UNKNOWN", "unknown"],
      ["OFFLINE", "offline"],
      ["SERVICE MODE", "service"],
    ]);
    expect(p.w.key("deviceLastSeen_e")?.textContent).toBe("UNKNOWN");
    expect(p.w.key("deviceLastSeen_a")?.textContent).toBe("5/1/25, 5:30 PM");
    // "os" and "serverVersion" missing: unknown too.
    expect(p.w.key("deviceVersion_a")?.textContent).toBe("UNKNOWN");
  });

  it("sorts by a column and flips it on the second press; the first press on Device sorts descending", async () => {
    const p = await openPage(
      [
        { uuid: abUuid(1), name: "a", osName: "b-os" },
        { uuid: abUuid(2), name: "b", osName: "c-os" },
        { uuid: abUuid(3), name: "c", osName: "a-os" },
      ],
      false,
    );
    expect(p.shown()).toBe("a | b | c");
    await p.w.click("keepwaySort_name");
    expect(p.shown()).toBe("c | b | a");
    await p.w.click("keepwaySort_os");
    expect(p.shown()).toBe("c | a | b");
    await p.w.click("keepwaySort_os");
    expect(p.shown()).toBe("b | a | c");
    await p.w.click("keepwaySort_name");
    expect(p.shown()).toBe("a | b | c");
    const rows = [...document.querySelectorAll("[data-key^=deviceRow_]")].map((r) =>
      r.getAttribute("data-key"),
    );
    expect(rows).toEqual(["deviceRow_a", "deviceRow_b", "deviceRow_c"]);
    // The column's name sorts as its arrow does.
    await act(async () => {
      fireEvent.click(p.w.page.getByText("Operating system"));
    });
    expect(p.shown()).toBe("c | a | b");
  });

  it("rows drawn again only when needed still follow their columns, devices and pages", async () => {
    const p = await openPage(named(["a", "b"], { osName: "Linux" }), false);
    const cells = () =>
      [...document.querySelectorAll("[data-key^=deviceRow_]")].map((r) =>
        [...r.querySelectorAll("[role=cell]")].map((c) => c.textContent).join(","),
      );
    expect(cells()).toEqual(["a,ONLINE,UNKNOWN,Linux,UNKNOWN,", "b,ONLINE,UNKNOWN,Linux,UNKNOWN,"]);
    await p.w.click("listColumnsSelector");
    await p.w.click("listOption_os");
    expect(cells()).toEqual(["a,ONLINE,UNKNOWN,UNKNOWN,", "b,ONLINE,UNKNOWN,UNKNOWN,"]);
    await p.w.click("listOption_os");
    expect(cells()).toEqual(["a,ONLINE,UNKNOWN,Linux,UNKNOWN,", "b,ONLINE,UNKNOWN,Linux,UNKNOWN,"]);
    // The same device again with another system, and its row in place.
    await p.pushList([
      FakeAddressBook.deviceMap({ uuid: abUuid(2), name: "b", onlineStatus: 1, osName: "BSD" }),
    ]);
    expect(cells()).toEqual(["b,OFFLINE,UNKNOWN,BSD,UNKNOWN,"]);
    expect(p.w.key("deviceRow_b")?.getAttribute("aria-rowindex")).toBe("2");
  });

  it("page arrows at either end change nothing; the page menu lists every page", async () => {
    const names = Array.from({ length: 10 }, (_, i) => `d${i}`);
    const p = await openPage(named(names), false);
    const page = () => p.w.key("keepwayPagerCurrent")?.textContent;
    expect([page(), p.w.key("keepwayPagerCount")?.textContent]).toEqual(["1", "2"]);
    await p.w.click("keepwayPagerPrevious");
    expect(page()).toBe("1");
    await p.w.click("keepwayPagerNext");
    expect(page()).toBe("2");
    expect(p.w.key("deviceRow_d7")).not.toBeNull();
    await p.w.click("keepwayPagerNext");
    expect(page()).toBe("2");
    await p.w.click("keepwayPagerNumber");
    expect(p.w.key("keepwayPagerPage1")).not.toBeNull();
    expect(p.w.key("keepwayPagerPage2")).not.toBeNull();
    expect(p.w.key("keepwayPagerPage3")).toBeNull();
    await p.w.click("keepwayPagerPage1");
    expect(page()).toBe("1");
    expect(p.w.key("deviceRow_d0")).not.toBeNull();
  });

  it("the spinner turns only while a directory is fetched, and follows the model's next notification", async () => {
    // No cloud module says anything: the first list ends it.
    const p = await openPage(named(["a"]), false);
    expect(p.w.key("keepwayBusy")).toBeNull();
    await act(async () => {
      await p.ab.setBusy(true);
    });
    await settle();
    expect(p.w.key("keepwayBusy")).toBeNull();
    await act(async () => {
      await p.ab.push();
    });
    await settle();
    expect(p.w.key("keepwayBusy")).not.toBeNull();
    await act(async () => {
      await p.ab.setBusy(false);
      await p.ab.push();
    });
    await settle();
    expect(p.w.key("keepwayBusy")).toBeNull();
  });

  it("says it loads until the first list arrives, never that there are no devices", async () => {
    let release = () => {};
    const p = await openPage(named(["a", "b"]), false, {}, (ab) => {
      release = ab.holdListServers();
    });
    expect(p.w.key("keepwayLoading")?.textContent).toBe("Loading devices...");
    expect(p.w.key("keepwayEmpty")).toBeNull();
    expect(p.w.key("listViewBottomBar")).toBeNull();
    await act(async () => release());
    await settle();
    expect(p.w.key("keepwayLoading")).toBeNull();
    expect(p.shown()).toBe("a | b");
    expect(p.w.key("listViewBottomBar")).not.toBeNull();
  });

  it("shows a stored filter's list first, not the whole list under its button", async () => {
    const p = await openPage(
      [
        { uuid: abUuid(1), name: "a", osName: "BSD" },
        { uuid: abUuid(2), name: "b", osName: "Linux" },
      ],
      false,
      { serverUiFilterOptions: ["os"], serverUiFilterByosInput: ["BSD"] },
      (ab) => {
        ab.pushAfterFilter = false;
        // The address book's own push, unfiltered, before the page starts.
        void ab.push();
      },
    );
    expect(p.shown()).toBe("");
    expect(p.w.key("keepwayLoading")).not.toBeNull();
    expect(p.w.sent(AB_KEEPWAY_CHANNEL).map((c) => (typeof c === "string" ? c : c[0]))).toContain(
      "filterServers",
    );
    await act(async () => {
      await p.ab.push();
    });
    await settle();
    expect(p.shown()).toBe("a");
  });

  it("with 101 devices and no stored choice shows the list on every visit", async () => {
    let release = () => {};
    const p = await openPage(
      Array.from({ length: 101 }, (_, i) => ({ uuid: abUuid(i + 1), name: `pc${i}` })),
      false,
      { serverUiGridView: undefined },
      (ab) => {
        release = ab.holdListServers();
      },
    );
    // The list comes after the start-up's reads, as 10,000 records do.
    await act(async () => release());
    await settle();
    for (let visit = 0; visit < 3; visit++) {
      expect(p.w.key("keepwayPage")?.getAttribute("data-view")).toBe("list");
      await p.w.click("sideBarHomeButton");
      expect(p.w.key("keepwayPage")).toBeNull();
      await p.w.click("sideBarKeepwayButton");
    }
  });

  it("asks for a value-list kind's offered values when its menu opens, not with each list", async () => {
    const p = await openPage(
      [
        { uuid: abUuid(1), name: "a", osName: "BSD" },
        { uuid: abUuid(2), name: "b", osName: "Linux" },
      ],
      false,
      { serverUiFilterOptions: ["os"] },
    );
    await act(async () => {
      await p.ab.push();
    });
    await settle();
    expect(p.w.sent(AB_KEEPWAY_CHANNEL)).not.toContainEqual(
      expect.arrayContaining(["getValuesForFilterOption"]),
    );
    await p.w.click("activeFilter_os");
    expect(p.w.key("valueFilter_BSD")).not.toBeNull();
    expect(p.w.key("valueFilter_Linux")).not.toBeNull();
  });

  it("two connects within 2 s send two deviceConnect; the indicator goes 2 s after the first", async () => {
    const p = await openPage(named(["pc"]), true);
    vi.useFakeTimers();
    const tile = () => p.w.key("deviceTile_pc")!;
    const connecting = () => tile().dataset.connecting === "true";
    const step = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));
    await act(async () => void fireEvent.doubleClick(tile()));
    expect(connecting()).toBe(true);
    await step(1000);
    await act(async () => void fireEvent.doubleClick(tile()));
    await step(999);
    expect(connecting()).toBe(true);
    await step(1);
    expect(connecting()).toBe(false);
    await step(1000);
    vi.useRealTimers();
    await settle();
    const uuid = s(abUuid(1));
    expect(p.w.sent(CONNECT_CHANNEL)).toEqual([
      ["deviceConnect", uuid],
      ["deviceConnect", uuid],
    ]);
  });

  it("a row connects from its button and shows a progress bar instead of its cells", async () => {
    const p = await openPage(named(["pc"]), false);
    await p.w.click("deviceConnect_pc");
    expect(p.w.key("deviceConnecting_pc")).not.toBeNull();
    expect(p.w.key("deviceName_pc")).toBeNull();
    expect(p.w.sent(CONNECT_CHANNEL)).toEqual([["deviceConnect", s(abUuid(1))]]);
  });

  it("restricted teams show the placeholder whatever is listed; an empty list its message", async () => {
    const p = await openPage(named(["a"]), false);
    expect(p.w.key("keepwayEmpty")).toBeNull();
    const scope = teamScope;
    await p.w.call(UPDATE_SCOPES_CHANNEL, "updatedScopes", scope(["2FARequired"]));
    expect(p.w.key("keepwayRestrictedTitle")?.textContent).toBe("2-step Verification Required");
    expect(p.w.key("listViewBottomBar")).not.toBeNull();
    await p.w.click("keepwayRestrictedLink");
    expect(p.w.sent(AB_KEEPWAY_CHANNEL)).toContain("launchMfaUrl");
    await p.w.call(UPDATE_SCOPES_CHANNEL, "updatedScopes", scope(["Other"]));
    expect(p.w.key("keepwayRestrictedTitle")?.textContent).toBe("Access Denied");
    await p.w.call(UPDATE_SCOPES_CHANNEL, "updatedScopes", scope([]));
    p.ab.records = [];
    await act(async () => {
      await p.ab.push();
    });
    await settle();
    expect(p.w.key("keepwayEmpty")).not.toBeNull();
    expect(p.w.key("keepwayPagerCount")?.textContent).toBe("1");
  });

  it("the scrolling grid hides the page controls; the paged grid shows them", async () => {
    const scrolling = await openPage(named(["a"]), true, { serverUiScrollableGridView: true });
    expect(scrolling.w.key("gridViewBottomBar")).toBeNull();
    stopMainWindows();
    const paged = await openPage(named(["a"]), true, { serverUiScrollableGridView: false });
    expect(paged.w.key("gridViewBottomBar")).not.toBeNull();
    expect(paged.w.key("deviceTile_a")).not.toBeNull();
  });

  it("builds only the tiles in view of a long scrolling grid", async () => {
    const names = Array.from({ length: 5000 }, (_, i) => `n${String(i).padStart(4, "0")}`);
    const p = await openPage(named(names), true, { serverUiScrollableGridView: true });
    const tiles = () => document.querySelectorAll("[data-key^=deviceTile_]").length;
    expect(p.shown().split(" | ")).toHaveLength(5000);
    // 1280 x 720: 9 columns, 6 rows in view, one for a row scrolled in part
    // and 2 below.
    expect(tiles()).toBeLessThanOrEqual(9 * 9);
    expect(p.w.key("deviceTile_n0000")).not.toBeNull();
    const grid = p.w.key("keepwayGridScroll")!;
    await p.fire(() => {
      grid.scrollTop = 126 * 300;
      fireEvent.scroll(grid);
    });
    expect(p.w.key("deviceTile_n0000")).toBeNull();
    expect(p.w.key(`deviceTile_n${2700}`)).not.toBeNull();
    expect(tiles()).toBeLessThanOrEqual(9 * 12);
  });

  it("a double click on a tile connects; the tile's menu renames in place", async () => {
    const p = await openPage(named(["pc"]), true);
    await p.fire(() => fireEvent.doubleClick(p.w.key("deviceTile_pc")!));
    expect(p.w.sent(CONNECT_CHANNEL)).toEqual([["deviceConnect", s(abUuid(1))]]);
    await p.w.click("deviceTileOptions_pc");
    await p.w.click("deviceTileOptions_pcMenu_rename");
    const field = p.w.key("deviceTileName_pcField") as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    await p.fire(() => fireEvent.change(field, { target: { value: "pc2" } }));
    expect(p.ab.records[0]!.name).toBe("pc2");
    await p.fire(() => fireEvent.blur(p.w.key("deviceTileName_pc2Field")!));
    expect(p.w.key("deviceTileName_pc2")?.textContent).toBe("pc2");
  });

  it("a rename emptied shows the host's name the address book gives the device again", async () => {
    const p = await openPage([{ uuid: abUuid(1), name: "pc", host: "pc.example" }], true);
    await p.w.click("deviceTileOptions_pc");
    await p.w.click("deviceTileOptions_pcMenu_rename");
    await p.fire(() =>
      fireEvent.change(p.w.key("deviceTileName_pcField")!, { target: { value: "  " } }),
    );
    await p.fire(() => fireEvent.blur(p.w.key("deviceTileName_  Field")!));
    expect(p.shown()).toBe("pc.example");
    expect(p.w.key("deviceTileName_pc.example")?.textContent).toBe("pc.example");
  });

  it("offers Delete for the user's own devices only, and removes nothing when declined", async () => {
    const p = await openPage(
      [
        { uuid: abUuid(1), name: "mine" },
        { uuid: abUuid(2), name: "team", teamId: "t" },
      ],
      false,
    );
    await p.w.click("deviceOptions_team");
    expect(p.w.key("deviceOptions_teamMenu_connect")).not.toBeNull();
    expect(p.w.key("deviceOptions_teamMenu_delete")).toBeNull();
    // Properties open that device's settings.
    await p.w.click("deviceOptions_teamMenu_properties");
    expect(
      p.w.native
        .sentOn("com.tessaly.connect/connSettingsCb")
        .map((c) => [c.method, c.args.kind === "string" ? c.args.value : c.args.kind]),
    ).toEqual([["initConfig", abUuid(2)]]);

    await p.w.click("deviceOptions_mine");
    await p.w.click("deviceOptions_mineMenu_delete");
    // The question names the device it removes.
    expect(p.w.key("messageDialog")!.textContent).toContain("remove \u201cmine\u201d from");
    await p.w.click("dialogNoButton");
    expect(p.ab.records).toHaveLength(2);
    expect(p.shown()).toBe("mine | team");
    await p.w.click("deviceOptions_mine");
    await p.w.click("deviceOptions_mineMenu_delete");
    await p.w.click("dialogYesButton");
    expect(p.ab.records.map((r) => r.name)).toEqual(["team"]);
    expect(p.shown()).toBe("team");
  });

  it("files a device in a favourites folder from its menu while the favourites show", async () => {
    const p = await openPage(named(["pc"]), false);
    const module = new FakeLabelModule(p.w.native, [
      { id: abUuid(100), name: "Work", parent: "/" },
    ]);
    await act(async () => {
      await module.send();
    });
    await p.w.click("deviceOptions_pc");
    expect(p.w.key("deviceOptions_pcMenu_addToFavorites")).toBeNull();
    await p.fire(() => fireEvent.keyDown(document.activeElement!, { key: "Escape" }));
    await p.w.call(UPDATE_SCOPES_CHANNEL, "updatedScopes", teamScope([]));
    await p.w.click("sideBarFavoritesButton");
    await p.w.click("deviceOptions_pc");
    await p.w.click("deviceOptions_pcMenu_addToFavorites");
    await p.w.click("deviceOptions_pcMenu_folder_Work");
    expect(p.ab.records[0]!.labels).toEqual([abUuid(100)]);
  });

  it("a tile held 500 ms drags onto a favourites folder only while the favourites show", async () => {
    const p = await openPage(named(["pc"]), true);
    const module = new FakeLabelModule(p.w.native, [
      { id: abUuid(100), name: "Work", parent: "/" },
    ]);
    await act(async () => {
      await module.send();
    });
    // Testing Library advances fake timers itself only where it finds jest's.
    const g = globalThis as { jest?: unknown };
    g.jest = { advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms) };
    onTestFinished(() => {
      delete g.jest;
    });
    const hold = async () => {
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
      const user = userEvent.setup({ delay: null });
      await user.pointer({ keys: "[MouseLeft>]", target: p.w.key("deviceTile_pc")! });
      await act(async () => void vi.advanceTimersByTime(500));
      await user.pointer({ target: document.body, coords: { clientX: 300, clientY: 200 } });
      vi.useRealTimers();
      return user;
    };
    const first = await hold();
    expect(p.w.key("keepwayDragImage")).toBeNull();
    await first.pointer({ keys: "[/MouseLeft]", target: document.body });

    await p.w.call(UPDATE_SCOPES_CHANNEL, "updatedScopes", teamScope([]));
    await p.w.click("sideBarFavoritesButton");
    const user = await hold();
    await settle();
    expect(p.w.key("keepwayDragImage")?.textContent).toBe("pc");
    const folder = p.w.key("favoriteItem_Work")!.querySelector<HTMLElement>('[role="button"]')!;
    await user.pointer({ target: folder });
    await user.pointer({ keys: "[/MouseLeft]", target: folder });
    await settle();
    expect(p.ab.records[0]!.labels).toEqual([abUuid(100)]);
    expect(p.w.key("keepwayDragImage")).toBeNull();
  });
});

describe("the device list's first-run tips", () => {
  const due = { showAllTips: true, showhomeTips: false };
  const tipsOpen = (prefs: Record<string, unknown> = due) => openPage(named(["pc"]), false, prefs);
  const tip = (p: { w: { key: (k: string) => HTMLElement | null } }, n: number) =>
    p.w.key(`kwTip${n}`);
  // The control a bubble stands by: its wrapper's first child.
  const anchorOf = (bubble: HTMLElement | null) =>
    bubble?.parentElement?.parentElement?.firstElementChild ?? null;

  it("walk the list's tip, then My Organization's and Favorites', back and Finish", async () => {
    const p = await tipsOpen();
    await p.w.call(UPDATE_SCOPES_CHANNEL, "updatedScopes", teamScope([]));
    expect(tip(p, 1)?.textContent).toContain("Welcome to your Devices list");
    expect(tip(p, 1)?.textContent).toContain("1 of 3");
    expect(p.w.key("kwTip1Back")).toBeNull();
    expect(anchorOf(tip(p, 1))).toBe(p.w.key("keepwayPage"));
    await p.w.click("kwTip1Next");
    expect(tip(p, 1)).toBeNull();
    expect(tip(p, 2)?.textContent).toContain("Automatic syncing and back-up");
    expect(tip(p, 2)?.textContent).toContain("2 of 3");
    expect(anchorOf(tip(p, 2))).toBe(p.w.key("sideBarMyOrgButton"));
    await p.w.click("kwTip2Back");
    expect(tip(p, 1)).not.toBeNull();
    await p.w.click("kwTip1Next");
    await p.w.click("kwTip2Next");
    expect(tip(p, 3)?.textContent).toContain("Add your favorites");
    expect(anchorOf(tip(p, 3))).toBe(p.w.key("sideBarFavoritesButton"));
    expect(p.w.key("kwTip3Next")?.textContent).toBe("Finish");
    await p.w.click("kwTip3Next");
    for (const n of [1, 2, 3]) expect(tip(p, n)).toBeNull();
    expect(p.w.prefs["showkeepwayTips"]).toBe(false);
  });

  it("without scopes are the list's tip alone, which Finish ends; scopes coming or going follow", async () => {
    const p = await tipsOpen();
    expect(p.w.key("sideBarMyOrgButton")).toBeNull();
    expect(tip(p, 1)?.textContent).toContain("1 of 1");
    expect(p.w.key("kwTip1Next")?.textContent).toBe("Finish");
    await p.w.call(UPDATE_SCOPES_CHANNEL, "updatedScopes", teamScope([]));
    expect(tip(p, 1)?.textContent).toContain("1 of 3");
    expect(p.w.key("kwTip1Next")?.textContent).toBe("Next hint");
    await p.w.click("kwTip1Next");
    expect(tip(p, 2)).not.toBeNull();
    // The entry tip 2 stood by goes with the scopes: tip 1 is back, the last.
    await p.w.call(UPDATE_SCOPES_CHANNEL, "updatedScopes", Value.list([]));
    expect(p.w.key("sideBarMyOrgButton")).toBeNull();
    expect(tip(p, 2)).toBeNull();
    expect(tip(p, 1)?.textContent).toContain("1 of 1");
    await p.w.click("kwTip1Next");
    expect(tip(p, 1)).toBeNull();
    expect(p.w.prefs["showkeepwayTips"]).toBe(false);
  });

  it("end for good at a press outside the bubble, which still reaches its entry", async () => {
    const p = await tipsOpen();
    await p.w.call(UPDATE_SCOPES_CHANNEL, "updatedScopes", teamScope([]));
    await p.w.click("kwTip1Next");
    await p.fire(() => fireEvent.pointerDown(p.w.key("kwTip2Next")!));
    expect(tip(p, 2)).not.toBeNull();
    await p.fire(() => fireEvent.pointerDown(p.w.key("sideBarFavoritesButton")!));
    expect(tip(p, 2)).toBeNull();
    expect(p.w.prefs["showkeepwayTips"]).toBe(false);
    await p.w.click("sideBarFavoritesButton");
    expect(p.w.key("favoritesPanel")).not.toBeNull();
    for (const prefs of [
      { showkeepwayTips: false },
      { showAllTips: false, showkeepwayTips: true },
    ]) {
      stopMainWindows();
      const again = await tipsOpen({ ...due, ...prefs });
      expect(again.w.key("keepwayPage")).not.toBeNull();
      expect(tip(again, 1)).toBeNull();
    }
  });
});

describe("the device list from the keyboard", () => {
  const focused = () => document.activeElement?.getAttribute("data-key");
  const rowsBuilt = () => document.querySelectorAll('[data-key^="deviceRow_"]').length;
  // n0000 ... n(count-1), seven rows a page.
  const numbered = (count: number) =>
    named(Array.from({ length: count }, (_, i) => `n${String(i).padStart(4, "0")}`));

  async function focusFirstRow(count: number) {
    const p = await openPage(numbered(count), false);
    const grid = p.w.key("keepwayGrid")!;
    expect(grid.getAttribute("role")).toBe("grid");
    expect(grid.getAttribute("aria-rowcount")).toBe(String(count + 1));
    const row = p.w.key("deviceRow_n0000")!;
    expect(row.tabIndex).toBe(0);
    await p.fire(() => row.focus());
    const press = (key: string, shiftKey = false) =>
      p.fire(() => fireEvent.keyDown(document.activeElement!, { key, shiftKey }));
    return { ...p, press };
  }

  it.each([
    [["ArrowDown"], "n0001"],
    [["ArrowDown", "ArrowUp"], "n0000"],
    [["ArrowUp"], "n0000"],
    // From a page's last row to the next page's first, and back.
    [Array(7).fill("ArrowDown"), "n0007"],
    [[...Array(7).fill("ArrowDown"), "ArrowUp"], "n0006"],
    [["PageDown"], "n0007"],
    [["ArrowDown", "PageDown", "PageUp"], "n0001"],
    [["End"], "n0019"],
    [["End", "ArrowDown"], "n0019"],
    [["End", "Home"], "n0000"],
  ])("%j moves the focus to %s, with one row a Tab stop", async (keys, to) => {
    const p = await focusFirstRow(20);
    for (const key of keys) await p.press(key);
    expect(focused()).toBe(`deviceRow_${to}`);
    const stops = [...document.querySelectorAll<HTMLElement>('[data-key^="deviceRow_"]')].filter(
      (r) => r.tabIndex === 0,
    );
    expect(stops.map((r) => r.dataset.key)).toEqual([`deviceRow_${to}`]);
  });

  it("Enter connects to the focused row's device", async () => {
    const p = await focusFirstRow(3);
    await p.press("ArrowDown");
    await p.press("Enter");
    expect(p.w.sent(CONNECT_CHANNEL)).toEqual([["deviceConnect", s(abUuid(2))]]);
  });

  it.each([
    ["ContextMenu", false],
    ["F10", true],
  ])(
    "%s (shift %s) opens the row's menu; Escape gives the row the focus back",
    async (key, shift) => {
      const p = await focusFirstRow(3);
      await p.press(key, shift);
      expect(p.w.key("deviceOptions_n0000Menu_connect")).not.toBeNull();
      await p.press("Escape");
      expect(p.w.key("deviceOptions_n0000Menu_connect")).toBeNull();
      expect(focused()).toBe("deviceRow_n0000");
    },
  );

  it("F10 alone, and keys in the row's buttons, leave the row alone", async () => {
    const p = await focusFirstRow(3);
    await p.press("F10");
    expect(p.w.key("deviceOptions_n0000Menu_connect")).toBeNull();
    const button = p.w.key("deviceConnect_n0000")!;
    await p.fire(() => button.focus());
    await p.press("ArrowDown");
    expect(focused()).toBe("deviceConnect_n0000");
  });

  it("walks 10,000 rows with one page built", async () => {
    const p = await focusFirstRow(10_000);
    await p.press("End");
    expect(focused()).toBe("deviceRow_n9999");
    expect(p.w.key("deviceRow_n9999")!.getAttribute("aria-rowindex")).toBe("10001");
    await p.press("ArrowUp");
    expect(focused()).toBe("deviceRow_n9998");
    expect(rowsBuilt()).toBeLessThanOrEqual(7);
  });
});
