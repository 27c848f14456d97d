import { describe, expect, it } from "vitest";
import { NULL, Value, type ChannelValue } from "../../engine/channel_value";
import { FakeMessenger } from "../../engine/fake_messenger";
import { ok } from "../../tests/fake_native";
import { monitorGridLayout, monitorTiles } from "../monitor_select";
import {
  MONITOR_SELECT_ACTIONS_CHANNEL,
  MONITOR_SELECT_CHANNEL,
  MonitorSelectModel,
} from "../monitor_select_model";
import {
  MonitorSelectThumbnailsModel,
  REQUEST_THUMBNAILS_CHANNEL,
  UPDATE_THUMBNAILS_CHANNEL,
} from "../monitor_select_thumbnails_model";

const selection = (monitor: number, multi: boolean) =>
  Value.list([Value.int32(monitor), Value.bool(multi)]);

async function monitors(count: number, selected: number, multi = false) {
  const native = new FakeMessenger();
  native.answerAny(MONITOR_SELECT_ACTIONS_CHANNEL, () => ok());
  const model = new MonitorSelectModel(native);
  let changes = 0;
  model.subscribe(() => changes++);
  await native.call(MONITOR_SELECT_CHANNEL, "setEnabled", Value.bool(true));
  await native.call(MONITOR_SELECT_CHANNEL, "setCurrentSelection", selection(selected, multi));
  await native.call(MONITOR_SELECT_CHANNEL, "setNumberOfMonitors", Value.int32(count));
  const sent = () =>
    native.sentOn(MONITOR_SELECT_ACTIONS_CHANNEL).map((s) => [s.method, s.args] as const);
  return { native, model, sent, changes: () => changes };
}

describe("MonitorSelectModel", () => {
  it("starts disabled with all monitors; selection shows with the next notification", async () => {
    const native = new FakeMessenger();
    const model = new MonitorSelectModel(native);
    let changes = 0;
    model.subscribe(() => changes++);
    expect([model.isEnabled, model.numberOfMonitors, model.selectedMonitor]).toEqual([
      false,
      0,
      -1,
    ]);
    await native.call(MONITOR_SELECT_CHANNEL, "setCurrentSelection", selection(1, true));
    expect([model.selectedMonitor, model.currentView, changes]).toEqual([1, "multiView", 0]);
    await native.call(MONITOR_SELECT_CHANNEL, "setNumberOfMonitors", Value.int32(2));
    expect(changes).toBe(1);
    expect(model.allowMonitorSelection).toBe(false);
    await native.call(MONITOR_SELECT_CHANNEL, "setEnabled", Value.bool(true));
    expect(model.allowMonitorSelection).toBe(true);
    // Withdrawing the feature forgets the selection.
    await native.call(MONITOR_SELECT_CHANNEL, "setEnabled", Value.bool(false));
    expect([model.selectedMonitor, model.allowMonitorSelection]).toEqual([-1, false]);
  });

  it.each<[string, ChannelValue]>([
    ["setEnabled", Value.int32(1)],
    ["setNumberOfMonitors", Value.bool(true)],
    ["setCurrentSelection", Value.int32(1)],
    ["setCurrentSelection", Value.list([Value.int32(1)])],
    ["setCurrentSelection", Value.list([Value.int32(1), Value.int32(0)])],
  ])("%s %o is an error answer and changes nothing", async (method, arg) => {
    const native = new FakeMessenger();
    const model = new MonitorSelectModel(native);
    expect((await native.call(MONITOR_SELECT_CHANNEL, method, arg)).kind).toBe("error");
    expect([model.isEnabled, model.numberOfMonitors, model.selectedMonitor]).toEqual([
      false,
      0,
      -1,
    ]);
    expect(model.currentView).toBe("single");
  });

  it.each<[string, number, number, boolean, [number, boolean][]]>([
    ["wraps from the last monitor to the first", 3, 2, false, [[0, false]]],
    ["moves to the following monitor", 3, 0, false, [[1, false]]],
    ["does nothing with all monitors selected", 3, -1, false, []],
    ["does nothing in multi view", 3, 1, true, []],
  ])("next monitor %s", async (_name, count, selected, multi, sent) => {
    const t = await monitors(count, selected, multi);
    t.model.selectNextMonitor();
    expect(t.sent()).toEqual(sent.map(([m, v]) => ["selectMonitor", selection(m, v)]));
  });

  it("the tile in force sends nothing unless another view was chosen", async () => {
    const t = await monitors(2, 1);
    t.model.finishedChoosingViewMode();
    t.model.setSelectedMonitor(1);
    expect(t.sent()).toEqual([]);
    t.model.setViewMode("multiView");
    expect(t.model.isChoosingViewMode).toBe(true);
    t.model.setSelectedMonitor(1);
    expect(t.sent()).toEqual([["selectMonitor", selection(1, true)]]);
    expect([t.model.currentView, t.model.isChoosingViewMode]).toEqual(["multiView", false]);
  });

  it("a view chosen and chosen back is no choice; the next tile goes in single view", async () => {
    const t = await monitors(3, 0);
    t.model.setViewMode("multiView");
    t.model.setViewMode("single");
    expect(t.model.isChoosingViewMode).toBe(false);
    t.model.setSelectedMonitor(2);
    expect(t.sent()).toEqual([["selectMonitor", selection(2, false)]]);
  });

  it("opening the dialog again forgets a view chosen without a tile", async () => {
    const t = await monitors(2, 0);
    t.model.setViewMode("multiView");
    t.model.finishedChoosingViewMode();
    expect([t.model.pendingView, t.model.isChoosingViewMode]).toEqual(["single", false]);
  });
});

describe("MonitorSelectThumbnailsModel", () => {
  it("asks for 90 x 48 pictures, dropping the old ones, and takes each new map whole", async () => {
    const native = new FakeMessenger();
    native.answerAny(REQUEST_THUMBNAILS_CHANNEL, () => ok());
    const model = new MonitorSelectThumbnailsModel(native);
    const update = (entries: [number, number][]) =>
      native.call(
        UPDATE_THUMBNAILS_CHANNEL,
        "updateThumbnails",
        Value.map(entries.map(([k, v]) => [Value.int32(k), Value.int64(BigInt(v))])),
      );
    await update([
      [0, 11],
      [-1, 12],
    ]);
    expect(model.thumbnails).toEqual(
      new Map([
        [0, 11n],
        [-1, 12n],
      ]),
    );
    model.requestThumbnails();
    expect(model.thumbnails.size).toBe(0);
    expect(native.sentOn(REQUEST_THUMBNAILS_CHANNEL)).toEqual([
      {
        channel: REQUEST_THUMBNAILS_CHANNEL,
        method: "requestThumbnails",
        args: Value.list([Value.double(90), Value.double(48)]),
      },
    ]);
    await update([[1, 13]]);
    expect([...model.thumbnails]).toEqual([[1, 13n]]);
    expect((await native.call(UPDATE_THUMBNAILS_CHANNEL, "updateThumbnails", NULL)).kind).toBe(
      "error",
    );
    model.dispose();
    expect(native.hasHandler(UPDATE_THUMBNAILS_CHANNEL)).toBe(false);
  });
});

describe("monitor grid", () => {
  it.each([
    [400, 3, 355],
    [355, 3, 355],
    [300, 2, 230],
    [230, 2, 230],
    [229, 1, 105],
  ])("in %i px: %i columns, %i px wide", (available, columns, width) => {
    expect(monitorGridLayout(available)).toEqual({ columns, width });
  });

  it("lists the monitors in order, then all of them", () => {
    expect(monitorTiles(3)).toEqual([0, 1, 2, -1]);
    expect(monitorTiles(0)).toEqual([-1]);
  });
});
