import { describe, expect, it } from "vitest";
import { AppEngine } from "../../app_engine";
import {
  ValueReader,
  decodeValue,
  encodeValue,
  encodeSuccessReply as okValue,
} from "../../engine/channel_codec";
import { MethodChannel } from "../../engine/method_channel";
import { DeviceViewModel } from "../device_view_model";
import { NULL, Value, asList, type ChannelValue } from "../../engine/channel_value";
import {
  AB_IS_BUSY_CHANNEL,
  AB_KEEPWAY_CHANNEL,
  AB_KEEPWAY_FROM_NATIVE,
  FakeAddressBook,
  abUuid,
  fakeNative,
  flush,
  listTag,
  methodsOn,
  preferencesFile,
  type AbRecord,
} from "../../tests/fake_native";
import { DeviceScreenPreview } from "../device_thumbnail";
import { KeepwayGridViewModel } from "../keepway_grid_view_model";
import { KeepwayListViewModel } from "../keepway_list_view_model";
import { KeepwayModel, deviceListTag, type ListDisplayOptions } from "../keepway_model";

const rec = (n: number, more: Partial<AbRecord> = {}): AbRecord => ({
  uuid: abUuid(n),
  name: `host${n}`,
  teamId: "team",
  osName: "Linux",
  serverVersion: "7.1",
  ...more,
});

// A main window's device list over the fake address book and a preferences
// file; a second window over the same file is the program started again.
function window(records: AbRecord[] = [], file = new Map<string, ChannelValue>()) {
  const native = fakeNative();
  const ab = new FakeAddressBook(native, records);
  const preferences = preferencesFile(native, file);
  const logged: unknown[][] = [];
  const engine = new AppEngine({
    messenger: native,
    pixelRatio: () => 2,
    preferences,
    log: (...a) => logged.push(a),
  });
  const model = new KeepwayModel(engine);
  const list = new KeepwayListViewModel(preferences);
  const grid = new KeepwayGridViewModel(preferences);
  model.keepwayListeners.push(list, grid);
  let notified = 0;
  model.subscribe(() => notified++);
  const sent = () => methodsOn(native, AB_KEEPWAY_CHANNEL);
  const argsOf = (method: string) =>
    native
      .sentOn(AB_KEEPWAY_CHANNEL)
      .filter((c) => c.method === method)
      .map((c) => c.args);
  return {
    native,
    ab,
    file,
    model,
    list,
    grid,
    logged,
    sent,
    argsOf,
    notified: () => notified,
  };
}

const names = (devices: readonly { name: string }[]) => devices.map((d) => d.name);
const filterPairs = (name: string[], status: string[], os: string[], version: string[]) =>
  Value.list(
    [name, status, os, version].map((values, kind) =>
      Value.list([Value.int32(kind), Value.list(values.map(Value.string))]),
    ),
  );

describe("KeepwayModel start and list", () => {
  it("with nothing stored asks for the list alone and keeps the native order; offered values come when asked for", async () => {
    const w = window([
      rec(10, { osName: "macOS 14" }),
      rec(2, { osName: "Windows 11", serverVersion: "7.2" }),
      rec(1, { name: "alpha" }),
    ]);
    await w.model.initDeviceList();
    expect(names(w.model.getServers())).toEqual(["alpha", "host2", "host10"]);
    expect(w.sent()).toEqual(["listServers"]);
    // One notification for a list, whatever the listeners do.
    const before = w.notified();
    await w.ab.push();
    expect(w.notified() - before).toBe(1);
    await w.model.loadFilterValues("os");
    await w.model.loadFilterValues("serverVersion");
    await w.model.loadFilterValues("name");
    expect(w.argsOf("getValuesForFilterOption")).toEqual([Value.int32(2), Value.int32(3)]);
    expect(w.model.filterValues.get("os")).toEqual(["Linux", "Windows 11", "macOS 14"]);
    expect(w.model.filterValues.get("serverVersion")).toEqual(["7.1", "7.2"]);
    expect(w.model.gridView).toBe(true);
    expect(w.model.totalUnfilteredServers).toBe(3);
    expect(w.file.get("serverUiListTotalUnfilteredServers")).toEqual(Value.int64(3n));
    expect(names(w.list.devices)).toEqual(["alpha", "host2", "host10"]);
    expect(names(w.grid.devices)).toEqual(["alpha", "host2", "host10"]);
  });

  it("reads a record's fields, with what the address book may leave out", async () => {
    const seen = 133_500_000_000_000_001n; // past 2^53: kept exactly
    const w = window([
      rec(1, {
        onlineStatus: 2,
        activeConnections: 4,
        seenTime: seen,
        deviceName: "box",
        selectedPreview: "2",
      }),
      { uuid: abUuid(2), name: "own entry" },
    ]);
    await w.model.listServers();
    const [team, own] = w.model.servers;
    expect(team).toMatchObject({
      uuid: abUuid(1),
      status: "ONLINE",
      presence: "online",
      os: "Linux",
      serverVersion: "7.1",
      activeSessions: 4,
      notInTeam: false,
      lastSeenEpoch: seen,
      selectedPreview: DeviceScreenPreview.phone,
      thumbnail: null,
    });
    expect(team!.lastSeen).toMatch(/^20/);
    expect(own).toMatchObject({
      status: "Unknown",
      presence: "unknown",
      os: "",
      serverVersion: "",
      lastSeen: null,
      lastSeenEpoch: 0n,
      notInTeam: true,
      selectedPreview: DeviceScreenPreview.thumbnail,
    });
  });

  it.each([
    ["no selectedPreview", undefined, DeviceScreenPreview.thumbnail],
    ['"2"', "2", DeviceScreenPreview.phone],
    ['"3"', "3", DeviceScreenPreview.laptop],
    ["an index past the pictures", "9", DeviceScreenPreview.thumbnail],
    ["a text", "phone", DeviceScreenPreview.thumbnail],
  ])("a record with %s shows picture %s", async (_, preview, shown) => {
    const w = window([rec(1, { selectedPreview: preview })]);
    await w.model.listServers();
    expect(w.model.servers[0]!.selectedPreview).toBe(shown);
  });

  it("turns a blue and a red BGRA pixel into red, green, blue, alpha once", async () => {
    const bgra = new Uint8Array([255, 0, 0, 255, 0, 0, 255, 128]);
    const w = window([rec(1, { thumbnail: { width: 2, height: 1, bgra } })]);
    await w.model.listServers();
    const t = w.model.servers[0]!.thumbnail!;
    expect([t.width, t.height]).toEqual([2, 1]);
    expect(Array.from(t.rgba)).toEqual([0, 0, 255, 255, 255, 0, 0, 128]);
    expect(t.rgba).toBe(t.rgba);
  });

  it("drops a thumbnail whose bytes do not fit its size, and keeps the device", async () => {
    const bgra = new Uint8Array(12);
    const w = window([rec(1, { thumbnail: { width: 2, height: 2, bgra } })]);
    await w.model.listServers();
    expect(w.model.servers[0]!.thumbnail).toBeNull();
  });

  const good = FakeAddressBook.deviceMap(rec(1));
  const without = (key: string) =>
    Value.list([
      Value.map(
        (good as { value: readonly (readonly [ChannelValue, ChannelValue])[] }).value.filter(
          ([k]) => k.kind === "string" && k.value !== key,
        ),
      ),
    ]);
  const withEntry = (key: string, v: ChannelValue) =>
    Value.list([
      Value.map([
        [Value.string(key), v],
        ...(good as { value: readonly (readonly [ChannelValue, ChannelValue])[] }).value,
      ]),
    ]);
  it.each([
    ["a text instead of the list", Value.string("x")],
    ["a list of texts", Value.list([Value.string("x")])],
    ["a record without uuid", without("uuid")],
    ["a record without name", without("name")],
    ["a record without status", without("status")],
    ["a name that is a number", withEntry("name", Value.int32(3))],
    ["activeSessions as text", withEntry("activeSessions", Value.string("1"))],
    ["notInTeam as a number", withEntry("notInTeam", Value.int32(1))],
    ["a thumbnail without its size", withEntry("thumbnail", Value.bytes(new Uint8Array(4)))],
    ["a uuid that is null", withEntry("uuid", NULL)],
    ["a system that is a number", withEntry("os", Value.int32(7))],
    ["a last-seen time that is a list", withEntry("lastSeen", Value.list([]))],
  ])("updateServerList with %s fails and leaves the model as it was", async (_, arg) => {
    const w = window([rec(1), rec(2)]);
    await w.model.listServers();
    const before = w.model.servers;
    const notified = w.notified();
    const reply = await w.native.call(AB_KEEPWAY_FROM_NATIVE, "updateServerList", arg);
    expect(reply.kind).toBe("error");
    expect(w.model.servers).toBe(before);
    expect(w.notified()).toBe(notified);
  });

  it("reads a list from the message as it reads each record's map", () => {
    const records = [
      FakeAddressBook.deviceMap(rec(1)),
      FakeAddressBook.deviceMap(
        rec(2, {
          name: "Büro \u00e9 ".repeat(12),
          uuid: "00000000-0000-4000-8000-000000000002",
          osName: undefined,
          serverVersion: undefined,
          seenTime: 133_630_000_000_000_000n,
          selectedPreview: "1",
          activeConnections: 3,
          thumbnail: { width: 1, height: 1, bgra: Uint8Array.of(1, 2, 3, 4) },
        }),
      ),
      asList(withEntry("os", NULL))[0]!,
      asList(withEntry("lastSeen", Value.string("yesterday")))[0]!,
    ];
    const fields = (d: DeviceViewModel) => [
      d.name,
      d.uuid,
      d.status,
      d.lastSeen,
      d.lastSeenEpoch,
      d.os,
      d.serverVersion,
      d.selectedPreview,
      d.activeSessions,
      d.notInTeam,
      d.thumbnail && [d.thumbnail.width, d.thumbnail.height],
    ];
    const channel = new MethodChannel(fakeNative(), AB_KEEPWAY_CHANNEL);
    const read = DeviceViewModel.readList(
      new ValueReader(encodeValue(Value.list(records))),
      channel,
    );
    const decoded = records.map((r) =>
      DeviceViewModel.fromMap(decodeValue(encodeValue(r)), channel),
    );
    expect(read.map(fields)).toEqual(decoded.map(fields));
    expect(read.map((d) => d.name)).toEqual(["host1", "Büro \u00e9 ".repeat(12), "host1", "host1"]);
  });

  it("a malformed listServers reply is logged and leaves the list", async () => {
    const w = window([rec(1)]);
    await w.model.listServers();
    w.native.answer(AB_KEEPWAY_CHANNEL, "listServers", () => okValue(without("uuid")));
    await w.model.listServers();
    expect(names(w.model.servers)).toEqual(["host1"]);
    expect(w.logged).toHaveLength(1);
  });

  it.each([
    ["a text", Value.string("true")],
    ["a number", Value.int32(0)],
    ["null", NULL],
  ])("isBusy with %s fails and keeps the flag", async (_, arg) => {
    const w = window();
    const reply = await w.native.call(AB_IS_BUSY_CHANNEL, "isBusy", arg);
    expect(reply.kind).toBe("error");
    expect(w.model.isBusy).toBe(true);
  });

  it("takes isBusy without notifying; observers see it with the next change", async () => {
    const w = window([rec(1)]);
    await w.ab.setBusy(false);
    expect([w.model.isBusy, w.notified()]).toEqual([false, 0]);
    await w.ab.push();
    expect(w.notified()).toBeGreaterThan(0);
  });

  it("lets whichever list arrives last win: a late listServers reply over a push", async () => {
    const w = window([rec(1), rec(2)]);
    const release = w.ab.holdListServers();
    const asked = w.model.listServers();
    w.ab.records.push(rec(3));
    await w.ab.push();
    expect(names(w.model.servers)).toEqual(["host1", "host2", "host3"]);
    release();
    await asked;
    expect(names(w.model.servers)).toEqual(["host1", "host2"]);
    // And the other way round: the push after the reply stands.
    await w.model.listServers();
    w.ab.records.pop();
    await w.ab.push();
    expect(names(w.model.servers)).toEqual(["host1", "host2"]);
  });

  it("an empty list never overwrites the unfiltered count", async () => {
    const w = window([rec(1), rec(2)]);
    await w.model.listServers();
    w.ab.records = [];
    await w.model.listServers();
    expect(w.model.servers).toEqual([]);
    expect(w.model.totalUnfilteredServers).toBe(2);
    expect(w.file.get("serverUiListTotalUnfilteredServers")).toEqual(Value.int64(2n));
  });

  it("keeps a kind's offered values when asking for them fails; other elements are skipped", async () => {
    const w = window([rec(1, { osName: "Linux" })]);
    await w.model.listServers();
    await w.model.loadFilterValues("os");
    w.ab.failing.add("getValuesForFilterOption");
    w.ab.records = [rec(2, { osName: "BSD" })];
    await w.model.listServers();
    await w.model.loadFilterValues("os");
    expect(w.model.filterValues.get("os")).toEqual(["Linux"]);
    w.ab.failing.clear();
    w.native.answer(AB_KEEPWAY_CHANNEL, "getValuesForFilterOption", () =>
      okValue(Value.list([Value.string("BSD"), Value.int32(4), NULL])),
    );
    await w.model.loadFilterValues("os");
    expect(w.model.filterValues.get("os")).toEqual(["BSD"]);
  });

  it("a failing listServers leaves the list without a word", async () => {
    const w = window([rec(1)]);
    await w.model.listServers();
    w.ab.failing.add("listServers");
    await w.model.listServers();
    expect(names(w.model.servers)).toEqual(["host1"]);
    expect(w.logged).toEqual([]);
  });
});

describe("KeepwayModel sorting", () => {
  // Native (name) order: a, b, c, d.
  const records = [
    rec(1, {
      name: "a",
      onlineStatus: 2,
      osName: "macOS 14",
      serverVersion: "7.10",
      seenTime: 30n,
    }),
    rec(2, {
      name: "b",
      onlineStatus: 0,
      osName: "Windows 11",
      serverVersion: "7.2",
      seenTime: 10n,
    }),
    rec(3, { name: "c", onlineStatus: 1, osName: "Linux", serverVersion: "7.1", seenTime: 20n }),
    rec(4, { name: "d", onlineStatus: 2, osName: "linux", serverVersion: "8.0", seenTime: 40n }),
  ];

  it.each([
    ["name", true, ["a", "b", "c", "d"]],
    ["name", false, ["d", "c", "b", "a"]],
    // Character codes: OFFLINE, ONLINE, Unknown.
    ["status", true, ["c", "a", "d", "b"]],
    ["status", false, ["b", "d", "a", "c"]],
    // Capitals before lower case.
    ["os", true, ["c", "b", "d", "a"]],
    ["version", true, ["c", "a", "b", "d"]],
    ["lastSeen", true, ["b", "c", "a", "d"]],
    ["lastSeen", false, ["d", "a", "c", "b"]],
  ] as const)("by %s, ascending %s: %j", async (column, ascending, order) => {
    const w = window(records);
    await w.model.listServers();
    w.model.sortDevices(column as ListDisplayOptions, ascending);
    expect(names(w.model.getServers())).toEqual(order);
    expect(names(w.list.devices)).toEqual(order);
  });

  it("keeps a sort across a new list and leaves the native order of servers alone", async () => {
    const w = window(records);
    await w.model.listServers();
    w.model.sortDevices("status", true);
    w.ab.records = records.slice(0, 3);
    await w.ab.push();
    expect(names(w.model.getServers())).toEqual(["c", "a", "b"]);
    expect(names(w.model.servers)).toEqual(["a", "b", "c"]);
  });

  it("sorting tells the pages without sending them back to the first", async () => {
    const w = window(Array.from({ length: 20 }, (_, i) => rec(i + 1)));
    await w.model.listServers();
    w.list.updateCurrentPageIndex(2);
    w.model.sortDevices("os", false);
    expect(w.list.currentPageIndex).toBe(2);
    expect(w.sent()).not.toContain("filterServers");
  });
});

describe("KeepwayModel actions", () => {
  it("renames the stored record on every change of the name field", async () => {
    const w = window([rec(1)]);
    await w.model.listServers();
    const device = w.model.servers[0]!;
    let changes = 0;
    device.subscribe(() => changes++);
    device.nameController.text = "O";
    device.nameController.text = "Of";
    device.nameController.text = "Of";
    await flush();
    expect(device.name).toBe("Of");
    expect(changes).toBe(2);
    expect(w.argsOf("updateServerRecByUuid")).toEqual(
      ["O", "Of"].map((n) =>
        Value.list([Value.string(abUuid(1)), Value.string("FriendlyName"), Value.string(n)]),
      ),
    );
    expect(w.ab.records[0]!.name).toBe("Of");
  });

  it("removes a device from every order and page when the address book did", async () => {
    const w = window([rec(1, { teamId: "" }), rec(2), rec(3)]);
    await w.model.listServers();
    w.model.sortDevices("status", true);
    await expect(w.model.removeServer(abUuid(1))).resolves.toBe(true);
    expect(names(w.model.servers)).toEqual(["host2", "host3"]);
    expect(names(w.model.getServers())).toEqual(["host2", "host3"]);
    expect(names(w.list.devices)).toEqual(["host2", "host3"]);
    expect(w.argsOf("deleteServerByUuid")).toEqual([Value.string(abUuid(1))]);
  });

  it.each([
    [
      "answers false",
      (w: ReturnType<typeof window>) =>
        w.native.answer(AB_KEEPWAY_CHANNEL, "deleteServerByUuid", () => okValue(Value.bool(false))),
    ],
    ["fails", (w: ReturnType<typeof window>) => w.ab.failing.add("deleteServerByUuid")],
  ])("keeps the device when the address book %s", async (_, arrange) => {
    const w = window([rec(1), rec(2)]);
    await w.model.listServers();
    arrange(w);
    await expect(w.model.removeServer(abUuid(1))).resolves.toBe(false);
    expect(names(w.model.servers)).toEqual(["host1", "host2"]);
  });

  it("selects a scope or a favourite: the selection, then the list, then the first page", async () => {
    const w = window([
      ...Array.from({ length: 20 }, (_, i) => rec(i + 1)),
      rec(30, { scopeId: "s1", groupIds: ["g1"], labels: ["f1"] }),
    ]);
    await w.model.listServers();
    w.list.updateCurrentPageIndex(2);
    await w.model.selectScope("s1", "g1");
    expect(w.ab.scope).toEqual({ scopeId: "s1", groupId: "g1" });
    expect(names(w.model.servers)).toEqual(["host30"]);
    expect(w.list.currentPageIndex).toBe(0);
    await w.model.selectScope("", "");
    w.list.updateCurrentPageIndex(2);
    await w.model.selectFavorite("f1");
    expect(w.ab.favorite).toBe("f1");
    expect(names(w.model.servers)).toEqual(["host30"]);
    expect(w.list.currentPageIndex).toBe(0);
    expect(w.sent().filter((m) => m !== "getValuesForFilterOption")).toEqual([
      "listServers",
      "filterServersByScope",
      "listServers",
      "filterServersByScope",
      "listServers",
      "filterServersByFavorite",
      "listServers",
    ]);
    expect(w.argsOf("filterServersByScope")[0]).toEqual(
      Value.list([Value.string("s1"), Value.string("g1")]),
    );
  });

  it("a failing scope selection still lists", async () => {
    const w = window([rec(1)]);
    w.ab.failing.add("filterServersByScope");
    await w.model.selectScope("s", "");
    expect(names(w.model.servers)).toEqual(["host1"]);
  });

  it("opens the 2-step verification page without waiting", async () => {
    const w = window();
    w.model.launchMfaUrl();
    await flush();
    expect(w.sent()).toEqual(["launchMfaUrl"]);
  });
});

describe("KeepwayModel filters", () => {
  it("applies values of a kind: stored, sent as four pairs, the filtered list pushed back", async () => {
    const w = window([
      rec(1, { name: "lab1" }),
      rec(2, { name: "office" }),
      rec(3, { name: "Lab2" }),
    ]);
    await w.model.initDeviceList();
    w.list.updateCurrentPageIndex(0);
    w.model.setFilters("name");
    w.model.saveEditableFilters("name", ["lab"]);
    w.model.updateAppliedFilters("name", ["lab"]);
    await w.ab.lastPush;
    expect(w.argsOf("filterServers")).toEqual([filterPairs(["lab"], [], [], [])]);
    expect(names(w.model.servers)).toEqual(["lab1", "Lab2"]);
    // A filtered list is not the unfiltered count.
    expect(w.model.totalUnfilteredServers).toBe(3);
    expect(w.file.get("serverUiFilterOptions")).toEqual(Value.list([Value.string("name")]));
    expect(w.file.get("serverUiFilterBynameInput")).toEqual(Value.list([Value.string("lab")]));
    expect(w.file.get("serverUiFilterBynameEditableInput")).toEqual(
      Value.list([Value.string("lab")]),
    );
  });

  it("a filter change over the list held shows the devices the address book picks from it", async () => {
    const w = window([
      rec(1, { name: "lab1" }),
      rec(2, { name: "office" }),
      rec(3, { name: "Lab2" }),
    ]);
    await w.model.initDeviceList();
    const held = [...w.model.servers];
    w.model.setFilters("name");
    w.model.updateAppliedFilters("name", ["lab"]);
    await w.ab.lastPush;
    expect(names(w.model.servers)).toEqual(["lab1", "Lab2"]);
    // The same device models: nothing is read again.
    const same = (list: readonly DeviceViewModel[], expected: readonly DeviceViewModel[]) =>
      list.length === expected.length && list.every((d, i) => d === expected[i]);
    expect(same(w.model.servers, [held[0]!, held[1]!])).toBe(true);
    w.model.updateAppliedFilters("name", []);
    await w.ab.lastPush;
    expect(same(w.model.servers, held)).toBe(true);
    expect(w.sent().filter((m) => m === "listServers")).toHaveLength(1);
    expect(w.model.totalUnfilteredServers).toBe(3);

    // One naming another list (a page loaded again, a list refused) asks
    // for the whole list, and shows that.
    const pick = (count: number, tag: number, places: ChannelValue) =>
      Value.list([Value.int32(count), Value.int32(tag), places]);
    const one = Value.int32s(Int32Array.of(1));
    // Each made for the list held then (n devices, its tag).
    const bad: [string, (n: number, tag: number) => ChannelValue][] = [
      ["another length", (n, tag) => pick(n - 1, tag, one)],
      ["another tag", (n, tag) => pick(n, tag ^ 1, one)],
      ["a place beyond it", (n, tag) => pick(n, tag, Value.int32s(Int32Array.of(n)))],
      ["a negative place", (n, tag) => pick(n, tag, Value.int32s(Int32Array.of(-1)))],
      ["places of another kind", (n, tag) => pick(n, tag, Value.list([Value.int32(1)]))],
      [
        "a length of another kind",
        (n, tag) => Value.list([Value.int64(BigInt(n)), Value.int32(tag), one]),
      ],
      ["no list of three", (n, tag) => Value.list([Value.int32(n), Value.int32(tag)])],
      ["no list", () => Value.string("1")],
    ];
    for (const [what, make] of bad) {
      const now = w.model.servers;
      const value = make(now.length, listTag(now.map((d) => d.uuid)));
      const asked = w.sent().length;
      w.ab.records.push(rec(w.ab.records.length + 1, { name: `lab${w.ab.records.length + 1}` }));
      await w.native.call(AB_KEEPWAY_FROM_NATIVE, "updateServerSelection", value);
      await flush();
      expect(w.sent().slice(asked), what).toEqual(["listServers"]);
      expect(w.model.servers, what).toHaveLength(w.ab.records.length);
    }
    // The right one picks out of the list held now.
    const now = [...w.model.servers];
    await w.native.call(
      AB_KEEPWAY_FROM_NATIVE,
      "updateServerSelection",
      pick(now.length, listTag(now.map((d) => d.uuid)), one),
    );
    expect(same(w.model.servers, [now[1]!])).toBe(true);
  });

  it("a whole list's tag is FNV-1a over each uuid and a zero byte, as the address book makes it", () => {
    // The address book's tests pin the same numbers for the same texts.
    const uuids = ["01000000000040008000000000000000", "02000000000040008000000000000000"];
    expect(deviceListTag([])).toBe(-2128831035);
    expect(deviceListTag(uuids)).toBe(1128206576);
    expect(listTag(uuids)).toBe(1128206576);
    expect(deviceListTag(["ab"])).not.toBe(deviceListTag(["a", "b"]));
  });

  it("an emptied kind still counts as applied: its key goes, the unfiltered count stays", async () => {
    const w = window([rec(1), rec(2)]);
    await w.model.initDeviceList();
    w.model.setFilters("os");
    w.model.updateAppliedFilters("os", ["Linux"]);
    w.model.updateAppliedFilters("os", []);
    await w.ab.lastPush;
    expect(w.model.appliedFilters.get("os")).toEqual([]);
    expect(w.file.has("serverUiFilterByosInput")).toBe(false);
    w.ab.records.push(rec(3));
    await w.ab.push();
    expect(w.model.servers).toHaveLength(3);
    expect(w.model.totalUnfilteredServers).toBe(2);
  });

  it("removing a kind clears its applied and typed values and both keys", async () => {
    const w = window([rec(1)]);
    await w.model.initDeviceList();
    w.model.setFilters("status");
    w.model.setFilters("name");
    w.model.saveEditableFilters("name", ["a", "b"]);
    w.model.updateAppliedFilters("name", ["a"]);
    await flush();
    w.model.setFilters("name");
    await flush();
    expect(w.model.filterOptions).toEqual(["status"]);
    expect(w.model.appliedFilters.get("name")).toEqual([]);
    expect(w.model.editableFilters.get("name")).toEqual([]);
    expect(w.file.has("serverUiFilterBynameInput")).toBe(false);
    expect(w.file.has("serverUiFilterBynameEditableInput")).toBe(false);
    expect(w.file.get("serverUiFilterOptions")).toEqual(Value.list([Value.string("status")]));
    expect(w.argsOf("filterServers").at(-1)).toEqual(filterPairs([], [], [], []));
  });

  const L = (...t: string[]) => Value.list(t.map(Value.string));
  it.each([
    ["nothing stored", {}, ["listServers"], null],
    ["kinds without values", { serverUiFilterOptions: L("os") }, ["listServers"], null],
    [
      "an emptied kind's options only",
      { serverUiFilterOptions: L("os", "status") },
      ["listServers"],
      null,
    ],
    [
      "applied values",
      { serverUiFilterOptions: L("os", "status"), serverUiFilterByosInput: L("macOS 14") },
      ["filterServers"],
      filterPairs([], [], ["macOS 14"], []),
    ],
    [
      "applied values under names in another case",
      { serverUiFilterOptions: L("STATUS"), serverUiFilterBystatusInput: L("online") },
      ["filterServers"],
      filterPairs([], ["online"], [], []),
    ],
  ])("the first start with %s", async (_, stored, first, pairs) => {
    const w = window(
      [rec(1, { osName: "macOS 14", onlineStatus: 2 }), rec(2, { onlineStatus: 1 })],
      new Map(Object.entries(stored)),
    );
    await w.model.initDeviceList();
    await w.ab.lastPush;
    expect(w.sent().filter((m) => m === "listServers" || m === "filterServers")).toEqual(first);
    if (pairs) {
      expect(w.argsOf("filterServers")).toEqual([pairs]);
      expect(names(w.model.servers)).toEqual(["host1"]);
    } else {
      expect(w.model.servers).toHaveLength(2);
    }
  });

  it("reads a typed-values key only for a kind on the bar, and a list with an unknown kind not at all", async () => {
    const L2 = (...t: string[]) => Value.list(t.map(Value.string));
    let w = window(
      [],
      new Map([
        ["serverUiFilterOptions", L2("name", "bogus")],
        ["serverUiFilterBynameInput", L2("x")],
      ]),
    );
    await w.model.initDeviceList();
    expect(w.model.filterOptions).toEqual([]);
    expect(w.model.appliedFilters.size).toBe(0);
    w = window(
      [],
      new Map([
        ["serverUiFilterOptions", L2("Name")],
        ["serverUiFilterBynameEditableInput", L2("x", "y")],
        ["serverUiFilterByosInput", L2("Linux")],
      ]),
    );
    await w.model.initDeviceList();
    expect(w.model.filterOptions).toEqual(["name"]);
    expect(w.model.editableFilters.get("name")).toEqual(["x", "y"]);
    expect(w.model.appliedFilters.size).toBe(0);
  });
});

describe("KeepwayModel preferences across a restart", () => {
  it("a fresh window over the same file reads back every choice", async () => {
    const file = new Map<string, ChannelValue>();
    const records = Array.from({ length: 30 }, (_, i) =>
      rec(i + 1, { osName: i % 2 ? "Linux" : "BSD" }),
    );
    const first = window(records, file);
    await first.model.initDeviceList();
    first.model.setViewOption(false);
    first.model.setFilters("os");
    first.model.setFilters("name");
    first.model.saveEditableFilters("name", ["host1", "host2"]);
    first.model.updateAppliedFilters("name", ["host1"]);
    first.model.updateAppliedFilters("os", ["Linux"]);
    first.list.setDevicesPerPage(12);
    first.list.setSelectedOptions("lastSeen");
    first.list.updateOptionsOrder(5, 0);
    first.grid.increaseZoom();
    first.grid.setGridScrollable(false);
    await first.ab.lastPush;
    await flush();

    const again = window(records, file);
    await again.model.initDeviceList();
    await again.ab.lastPush;
    expect(again.model.gridView).toBe(false);
    expect(again.model.filterOptions).toEqual(["os", "name"]);
    expect(again.model.appliedFilters).toEqual(
      new Map([
        ["os", ["Linux"]],
        ["name", ["host1"]],
      ]),
    );
    expect(again.model.editableFilters.get("name")).toEqual(["host1", "host2"]);
    expect(again.model.totalUnfilteredServers).toBe(30);
    expect(again.list.devicesPerPage).toBe(12);
    expect(again.list.selectedDisplayOptions).toEqual([
      "name",
      "status",
      "os",
      "version",
      "actions",
    ]);
    expect(again.list.optionsOrder).toEqual([
      "actions",
      "name",
      "status",
      "lastSeen",
      "os",
      "version",
    ]);
    expect(again.grid.zoomLevel).toBe(1.25);
    expect(again.grid.scrollableGrid).toBe(false);
    // The stored filters went out, and what came back is the filtered list.
    expect(again.sent()).not.toContain("listServers");
    expect(names(again.model.servers)).toEqual(["host10", "host12", "host14", "host16", "host18"]);
    // Sorting is not kept.
    expect([again.model.sortOption, again.model.sortAscending]).toEqual(["name", true]);
  });

  // With nothing stored, the first list decides: grid (scrolling) for at
  // most 100 devices, list (and a paged grid) for more; every later visit
  // of the page keeps that, and the start-up's reads run once.
  it.each([
    [100, {}, true, true],
    [101, {}, false, false],
    [101, { serverUiGridView: Value.bool(true) }, true, false],
    [
      5,
      { serverUiGridView: Value.bool(false), serverUiScrollableGridView: Value.bool(false) },
      false,
      false,
    ],
  ] as const)(
    "%i devices with %o stored: grid %s, scrolling %s on every visit",
    async (count, stored, grid, scrolling) => {
      const w = window(
        Array.from({ length: count }, (_, i) => rec(i + 1)),
        new Map(Object.entries(stored)),
      );
      for (let visit = 0; visit < 3; visit++) {
        // The page, its list or grid view, and the favourites panel.
        await Promise.all([
          w.model.initDeviceList(),
          w.list.initDeviceList(),
          w.grid.initDeviceList(),
          w.model.initDeviceList(),
        ]);
        expect([w.model.gridView, w.grid.scrollableGrid]).toEqual([grid, scrolling]);
      }
      expect(w.sent()).toEqual(["listServers"]);
      // Later lists, longer or shorter, change neither.
      w.ab.records = w.ab.records
        .slice(0, count > 100 ? 3 : 100)
        .concat(count > 100 ? [] : [rec(500)]);
      await w.model.listServers();
      expect([w.model.gridView, w.grid.scrollableGrid]).toEqual([grid, scrolling]);
    },
  );

  it("stored filters go out before any list is shown; a list pushed before them does not end the wait", async () => {
    const file = new Map<string, ChannelValue>([
      ["serverUiFilterOptions", Value.list([Value.string("os")])],
      ["serverUiFilterByosInput", Value.list([Value.string("BSD")])],
    ]);
    const w = window([rec(1, { osName: "BSD" }), rec(2), rec(3)], file);
    // The address book's own push, unfiltered, before the start-up.
    await w.ab.push();
    expect(w.model.hasList).toBe(false);
    await w.model.initDeviceList();
    await w.ab.lastPush;
    expect(w.model.hasList).toBe(true);
    expect(names(w.model.getServers())).toEqual(["host1"]);
    expect(w.sent()).toEqual(["filterServers"]);
  });

  it("a failing start-up request shows the list it has rather than waiting for ever", async () => {
    const w = window([rec(1)]);
    w.ab.failing.add("listServers");
    await w.model.initDeviceList();
    expect([w.model.hasList, w.model.getServers().length]).toEqual([true, 0]);
  });

  it("the busy mark stays only while the native side says a directory is being fetched", async () => {
    const quiet = window([rec(1)]);
    expect(quiet.model.isBusy).toBe(true);
    await quiet.model.initDeviceList();
    expect(quiet.model.isBusy).toBe(false);

    const fetching = window([rec(1)]);
    await fetching.ab.setBusy(true);
    await fetching.model.initDeviceList();
    expect(fetching.model.isBusy).toBe(true);
    await fetching.ab.setBusy(false);
    expect(fetching.model.isBusy).toBe(false);
  });
});
