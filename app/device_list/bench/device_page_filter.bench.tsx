// The device page's name filter pressed on and off, as a user presses its
// typed value "device-1": from the press through the filter sent, the
// address book's list arriving, its decoding, sorting and paging, to the
// page rendered again. 10,000 devices (1,111 pass the filter) against 50
// (11 pass), in the list view; the address book's answers (the places of
// the devices that pass in the list the page holds) are made before the
// timing, so only the page's share is measured. zvhost_filter_bench
// measures the same in the real web view with the real address book.
import { act, fireEvent } from "@testing-library/react";
import { describe } from "vitest";
import { bench } from "../../tests/bench";
import { NULL, Value, asInt32, asList, type ChannelValue } from "../../engine/channel_value";
import { encodeMethodCall, encodeSuccessReply } from "../../engine/channel_codec";
import {
  AB_KEEPWAY_CHANNEL,
  AB_KEEPWAY_FROM_NATIVE,
  FakeAddressBook,
  abUuid,
  listTag,
  type AbRecord,
} from "../../tests/fake_native";
import { settle, startMainWindow, stopMainWindows } from "../../tests/main_window";

const VALUE = "device-1";
const OS = ["Windows 11", "Ubuntu 22.04", "macOS 14.5"];

function records(n: number): AbRecord[] {
  return Array.from({ length: n }, (_, i) => ({
    uuid: abUuid(i + 1),
    name: `device-${i}`,
    host: `h${i}.example`,
    onlineStatus: i % 3,
    osName: OS[i % OS.length],
    serverVersion: `7.${i % 12}.${i % 4}`,
    seenTime: 133_630_000_000_000_000n + BigInt(i) * 10_000_000n,
  }));
}

const byName = (recs: readonly AbRecord[]) =>
  [...recs].sort((a, b) => a.name.localeCompare(b.name, undefined, { numeric: true }));

// The address book's selection out of the whole list sent (by name, like
// its own order): the places of the records that pass.
function selectionMessage(sorted: readonly AbRecord[], pass: (r: AbRecord) => boolean) {
  const places = Int32Array.from(sorted.flatMap((r, i) => (pass(r) ? [i] : [])));
  return encodeMethodCall(
    "updateServerSelection",
    Value.list([
      Value.int32(sorted.length),
      Value.int32(listTag(sorted.map((r) => r.uuid))),
      Value.int32s(places),
    ]),
  );
}

// The page on its list view with the name filter's menu open, whose typed
// value the bench presses.
async function openPage(n: number) {
  const recs = records(n);
  const sorted = byName(recs);
  const all = selectionMessage(sorted, () => true);
  const filtered = selectionMessage(sorted, (r) => r.name.includes(VALUE));
  const w = await startMainWindow({
    prefs: {
      showOnboarding: false,
      showAllTips: false,
      serverUiGridView: false,
      serverUiFilterOptions: ["name"],
      serverUiFilterBynameEditableInput: [VALUE],
    },
  });
  new FakeAddressBook(w.native, recs);
  // "filterServers" answered at once, its list pushed in a later task, as
  // the address book's comes after the page has drawn the press.
  w.native.answer(AB_KEEPWAY_CHANNEL, "filterServers", (args) => {
    const name = asList(args).find((pair) => asInt32(asList(pair)[0]!) === 0);
    const applied = name !== undefined && asList(asList(name)[1]!).length > 0;
    setTimeout(() => void w.native.deliver(AB_KEEPWAY_FROM_NATIVE, applied ? filtered : all), 0);
    return encodeSuccessReply(NULL);
  });
  await w.leaveSignIn();
  await w.click("sideBarKeepwayButton");
  await settle();
  await w.click("activeFilter_name");
  const grid = () => w.key("keepwayGrid")!;
  const rows = () => Number(grid().getAttribute("aria-rowcount")) - 1;
  if (rows() !== n) throw new Error(`the page shows ${rows()} devices, not ${n}`);
  const press = async (expected: number) => {
    const value = w.key(`editableFilter_${VALUE}`);
    if (!value) throw new Error(`no typed value ${VALUE} in the name filter's menu`);
    await act(async () => {
      fireEvent.click(value);
    });
    await settle();
    if (rows() !== expected) throw new Error(`the page shows ${rows()} devices, not ${expected}`);
  };
  const passing = recs.filter((r) => r.name.includes(VALUE)).length;
  // Each run applies the value and removes it again.
  return async () => {
    await press(passing);
    await press(n);
  };
}

describe("device page: the name filter applied and removed", () => {
  for (const n of [50, 10_000]) {
    let toggle: () => Promise<void> = async () => {};
    bench(`${n} devices`, () => toggle(), {
      setup: async () => {
        toggle = await openPage(n);
      },
      teardown: () => stopMainWindows(),
    });
  }
});
