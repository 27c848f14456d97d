import { afterEach, describe, expect, it } from "vitest";
import { act, fireEvent } from "@testing-library/react";
import { Value, asList, asText } from "../../engine/channel_value";
import { AB_SEARCH_MENU_CHANNEL, FakeAddressBook, abUuid, ok } from "../../tests/fake_native";
import { settle, startMainWindow, stopMainWindows } from "../../tests/main_window";
import { ConnectAppProviders } from "../../connect_app_providers";
import { AppNavigationViewModel } from "../../navigation/app_navigation_view_model";
import { SearchMenuModel, connectableAddress } from "../search_menu_model";

afterEach(() => stopMainWindows());

const CONNECT_CHANNEL = "com.tessaly.connect/abAppChCb";
const APP_BAR_FIELD = "appBarDeviceSearchBarTOLMARTextFieldTextField";
const CARD_FIELD = "searchOverlayDeviceSearchBarTOLMARTextFieldTextField";

// The main window on the home page with an address book of n devices
// named "pc1" to "pcN".
async function openWindow(n: number) {
  const w = await startMainWindow({ prefs: { showOnboarding: false, showAllTips: false } });
  const ab = new FakeAddressBook(
    w.native,
    Array.from({ length: n }, (_, i) => ({ uuid: abUuid(i + 1), name: `pc${i + 1}` })),
  );
  w.native.answerAny(CONNECT_CHANNEL, () => ok());
  await w.leaveSignIn();
  const models = ConnectAppProviders.ensureInitialized(w.started.engine).models;
  const type = async (field: string, text: string) => {
    await act(async () => {
      fireEvent.change(w.key(field)!, { target: { value: text } });
    });
    await settle();
  };
  const pager = () => [
    w.key("searchMenuPagerCurrent")?.textContent,
    w.key("searchMenuPagerCount")?.textContent,
  ];
  const cells = () =>
    [...document.querySelectorAll("[data-key^=searchResult][role=button]")].map((c) =>
      c.getAttribute("aria-label"),
    );
  return {
    w,
    ab,
    type,
    pager,
    cells,
    model: models.get(SearchMenuModel),
    nav: models.get(AppNavigationViewModel),
  };
}

describe("connectable addresses", () => {
  it.each([
    [" host.example ", "host.example"],
    ["pc1", "pc1"],
    ["10.0.0.5:1", "10.0.0.5:1"],
    ["office.example::5901", "office.example::5901"],
    ["[fe80::1]", "[fe80::1]"],
    ["[fe80::1]:99", "[fe80::1]:99"],
    ["pc::65535", "pc::65535"],
    ["pc:5901", "pc:5901"],
    ["my office", null],
    ["", null],
    ["-Log=*:file:100", null],
    ["a/b", null],
    ["pc::70000", null],
    ["pc::0", null],
    ["pc:", null],
    ["pc:1:2", null],
    ["[fe80::1", null],
    ["[zz]", null],
    ["host.", null],
  ])("%j is %j", (text, address) => {
    expect(connectableAddress(text)).toBe(address);
  });
});

describe("search card", () => {
  it.each([
    // text, devices, pages, cells on the first page
    ["zzz", 3, "1", 0],
    ["pc", 6, "1", 6],
    ["pc", 7, "2", 6],
  ])("%j over %i devices: %s page(s), %i cells", async (text, n, pages, first) => {
    const s = await openWindow(n);
    await s.type(APP_BAR_FIELD, text);
    expect(s.w.key("searchOverlay")).not.toBeNull();
    expect(s.cells()).toHaveLength(first);
    if (first === 0) {
      expect(s.w.key("searchMenuNothingFound")).not.toBeNull();
      expect(s.w.key("searchMenuGrid")).toBeNull();
      expect(s.model.getTotalGridPages()).toBe(1);
    } else {
      expect(s.pager()).toEqual(["1", pages]);
    }
    expect(s.ab.searchText).toBe(text);
  });

  it("shows the one cell of the second of two pages; Next there and Previous on the first change nothing", async () => {
    const s = await openWindow(7);
    await s.type(APP_BAR_FIELD, "pc");
    await s.w.click("searchMenuPagerPrevious");
    expect(s.pager()).toEqual(["1", "2"]);
    await s.w.click("searchMenuPagerNext");
    expect(s.pager()).toEqual(["2", "2"]);
    expect(s.cells()).toEqual(["pc7"]);
    await s.w.click("searchMenuPagerNext");
    expect(s.pager()).toEqual(["2", "2"]);
  });

  it("falls back to the last page when a new result list is shorter", async () => {
    const s = await openWindow(13);
    await s.type(APP_BAR_FIELD, "pc");
    await s.w.click("searchMenuPagerNumber");
    await s.w.click("searchMenuPagerPage3");
    expect(s.pager()).toEqual(["3", "3"]);
    s.ab.records = s.ab.records.slice(0, 8);
    await s.w.call(AB_SEARCH_MENU_CHANNEL, "updatedServers", Value.bool(true));
    expect(s.pager()).toEqual(["2", "2"]);
    expect(s.cells()).toEqual(["pc7", "pc8"]);
  });

  it("opens with the first character, focused with the cursor at the end", async () => {
    const s = await openWindow(2);
    expect(s.w.key("searchOverlay")).toBeNull();
    await s.type(APP_BAR_FIELD, "p");
    const field = s.w.key(CARD_FIELD) as HTMLInputElement;
    expect(document.activeElement).toBe(field);
    expect([field.value, field.selectionStart, field.selectionEnd]).toEqual(["p", 1, 1]);
    // Typing on in the card keeps it open; emptying it empties the results only.
    await s.type(CARD_FIELD, "pc2");
    expect(s.cells()).toEqual(["pc2"]);
    await s.type(CARD_FIELD, "");
    expect(s.w.key("searchOverlay")).not.toBeNull();
    expect(s.cells()).toEqual([]);
  });

  it("connects to a chosen result from the device page and closes the card", async () => {
    const s = await openWindow(3);
    await s.type(APP_BAR_FIELD, "pc");
    await s.w.click("searchResult1");
    expect(s.w.sent(CONNECT_CHANNEL)).toEqual([["deviceConnect", Value.string(abUuid(2))]]);
    expect(s.nav.currentPage).toBe("keepway");
    expect(s.w.key("searchOverlay")).toBeNull();
  });

  it("connects to the typed address on Enter in the card", async () => {
    const s = await openWindow(1);
    await s.type(APP_BAR_FIELD, " host.example ");
    await act(async () => {
      fireEvent.keyDown(s.w.key(CARD_FIELD)!, { key: "Enter" });
    });
    await settle();
    expect(s.w.sent(CONNECT_CHANNEL)).toEqual([
      ["hostStringConnect", Value.string("host.example")],
    ]);
    expect(s.w.key("searchOverlay")).toBeNull();
  });

  it.each([
    // text, the connect entry, the result cells
    [" host.example ", "Connect to host.example", []],
    ["pc2", "Connect to pc2", ["pc2"]],
    ["[fe80::1]::5901", "Connect to [fe80::1]::5901", []],
    ["pc 2", null, []],
  ])("%j: connect entry %j first, then the cells %j", async (text, entry, found) => {
    const s = await openWindow(3);
    await s.type(APP_BAR_FIELD, text);
    const connect = s.w.key("searchMenuConnect");
    expect(connect?.getAttribute("aria-label") ?? null).toBe(entry);
    expect(s.cells()).toEqual(found);
    if (entry === null) return;
    // It comes before everything else in the card but the field.
    const card = s.w.key("searchOverlay")!;
    const after = [...card.querySelectorAll("[data-key]")].filter(
      (e) => connect!.compareDocumentPosition(e) & Node.DOCUMENT_POSITION_PRECEDING,
    );
    expect(after.every((e) => e.closest("[data-key=searchOverlayDeviceSearchBar]"))).toBe(true);
    await s.w.click("searchMenuConnect");
    expect(s.w.sent(CONNECT_CHANNEL)).toEqual([["hostStringConnect", Value.string(text.trim())]]);
    expect(s.nav.currentPage).toBe("keepway");
    expect(s.w.key("searchOverlay")).toBeNull();
  });

  it.each([["searchMenuBarrier"], ["searchMenuViewInDeviceList"]])(
    "%s closes the card",
    async (control) => {
      const s = await openWindow(2);
      await s.type(APP_BAR_FIELD, "pc");
      await s.w.click(control);
      expect(s.w.key("searchOverlay")).toBeNull();
      expect(s.w.sent(CONNECT_CHANNEL)).toEqual([]);
      if (control === "searchMenuViewInDeviceList") expect(s.nav.currentPage).toBe("keepway");
    },
  );

  it("keeps the previous results when the address book fails the query", async () => {
    const s = await openWindow(3);
    await s.type(APP_BAR_FIELD, "pc");
    s.ab.failing.add("listServersBySearchQuery");
    await s.type(CARD_FIELD, "pc1");
    expect(s.cells()).toEqual(["pc1", "pc2", "pc3"]);
  });

  it("asks one query at a time, for the newest text, and reads no reply to an older one", async () => {
    const s = await openWindow(3);
    const asked: string[] = [];
    const replies: (() => void)[] = [];
    s.w.native.answer(AB_SEARCH_MENU_CHANNEL, "listServersBySearchQuery", (args) => {
      const text = asText(asList(args)[0]!);
      asked.push(text);
      const reply = ok(
        Value.list(
          s.ab.records.filter((r) => r.name.includes(text)).map(FakeAddressBook.deviceMap),
        ),
      );
      return new Promise((resolve) => replies.push(() => resolve(reply)));
    });
    await s.type(APP_BAR_FIELD, "pc");
    for (const text of ["pc3", "pc", "pc2"]) await s.type(CARD_FIELD, text);
    // Each key shows in the field at once; no second query is out.
    expect((s.w.key(CARD_FIELD) as HTMLInputElement).value).toBe("pc2");
    expect(asked).toEqual(["pc"]);
    await act(async () => replies[0]!());
    await settle();
    // The reply to "pc" came for a text since changed: not shown.
    expect(s.cells()).toEqual([]);
    expect(asked).toEqual(["pc", "pc2"]);
    await act(async () => replies[1]!());
    await settle();
    expect(s.cells()).toEqual(["pc2"]);
  });

  it("Escape in the card empties the field and closes the card", async () => {
    const s = await openWindow(3);
    await s.type(APP_BAR_FIELD, "pc");
    expect(s.w.key("searchOverlay")).not.toBeNull();
    await act(async () => {
      fireEvent.keyDown(s.w.key(CARD_FIELD)!, { key: "Escape" });
    });
    await settle();
    expect(s.w.key("searchOverlay")).toBeNull();
    expect((s.w.key(APP_BAR_FIELD) as HTMLInputElement).value).toBe("");
  });
});
