import { afterEach, describe, expect, it } from "vitest";
import { act, fireEvent } from "@testing-library/react";
import { asText, mapGet, Value, type ChannelValue } from "../../engine/channel_value";
import type { Reply } from "../../engine/channel_codec";
import { ConnectAppProviders } from "../../connect_app_providers";
import { AppNavigationViewModel } from "../../navigation/app_navigation_view_model";
import { BKZ_CHANNEL } from "../../session/bkz_model";
import { key as sessionKey, page as sessionWindow } from "../../session/tests/session_page_fixture";
import { flush, ok } from "../../tests/fake_native";
import { settle, signedIn, startMainWindow, stopMainWindows } from "../../tests/main_window";
import { CLIPBOARD_CHANNEL } from "../../utils/host_clipboard";
import { ORRIN_WINDOW_MANAGER_CHANNEL } from "../../utils/orrin_window_manager";
import { URL_OPENER_CHANNEL } from "../../utils/url_launcher";
import { AB_BKZ_CHANNEL } from "../ab_bk_model";
import {
  BKZ_HELP_URL_DEFAULT,
  BKZ_HELP_URL_KEY,
  BKZ_PORTAL_URL_DEFAULT,
  BKZ_PORTAL_URL_KEY,
} from "../beckon_assist_page";

afterEach(stopMainWindows);

const teams = (allowed: ChannelValue, entries: [string, ChannelValue][]) =>
  Value.list([allowed, Value.map(entries.map(([id, name]) => [Value.string(id), name]))]);
const named = (entries: [string, string][]) =>
  entries.map(([id, name]) => [id, Value.string(name)] as [string, ChannelValue]);

async function beckonPage(given: Record<string, unknown> = {}) {
  const prefs: Record<string, unknown> = { showOnboarding: false, ...given };
  const w = await startMainWindow({ prefs, before: [signedIn()] });
  w.native.answer(AB_BKZ_CHANNEL, "connect", () => ok());
  w.native.answer(URL_OPENER_CHANNEL, "open", () => ok(Value.bool(true)));
  const nav = ConnectAppProviders.ensureInitialized(w.started.engine).models.get(
    AppNavigationViewModel,
  );
  await act(async () => nav.setCurrentPage("bkz"));
  await settle();
  const button = () => w.key("bkzButton") as HTMLButtonElement;
  const connects = () => w.native.sentOn(AB_BKZ_CHANNEL).map((c) => asText(c.args));
  const opened = () =>
    w.native.sentOn(URL_OPENER_CHANNEL).map((c) => asText(mapGet(c.args, Value.string("url"))!));
  return { ...w, button, connects, opened, prefs };
}

type Session = Awaited<ReturnType<typeof sessionWindow>>;

async function codeWindow() {
  const s = await sessionWindow();
  s.native.answer(CLIPBOARD_CHANNEL, "setText", () => ok());
  s.native.answer(BKZ_CHANNEL, "disconnect", () => ok());
  const bkz = async (method: string, args: ChannelValue): Promise<Reply> => {
    let reply!: Reply;
    await act(async () => {
      reply = await s.native.call(BKZ_CHANNEL, method, args);
      await flush();
    });
    return reply;
  };
  return { ...s, bkz };
}

// The code row as it reads: a box's character, or "-" for a separator.
const codeRow = () =>
  Array.from(
    document.querySelectorAll('[data-key^="bkzCodeBox"], [data-key="bkzCodeSeparator"]'),
    (e) => (e.getAttribute("data-key") === "bkzCodeSeparator" ? "-" : e.textContent),
  ).join("");

const sizesSent = (s: Session) =>
  s.native
    .sentOn(ORRIN_WINDOW_MANAGER_CHANNEL)
    .filter((c) => c.method === "setSize" || c.method === "setMinSize")
    .map((c) => `${c.method} ${JSON.stringify(c.args)}`);

const clicked = async (el: HTMLElement | null) => {
  if (!el) throw new Error("no such control");
  await act(async () => {
    fireEvent.click(el);
    await flush();
  });
};

type Case =
  | {
      name: string;
      setBkTeams: ChannelValue;
      selected: string | null;
      enabled: boolean;
      sends: string[];
    }
  | { name: string; code: string; row: string; boxes: number };

const CASES: Case[] = [
  {
    name: "true and two teams: the first of the map is chosen and the button sends its id",
    setBkTeams: teams(
      Value.bool(true),
      named([
        ["a-7", "Zulu"],
        ["b-1", "Alpha"],
      ]),
    ),
    selected: "Zulu",
    enabled: true,
    sends: ["a-7"],
  },
  {
    name: "false and one team: the button is enabled but sends nothing",
    setBkTeams: teams(Value.bool(false), named([["t-1", "Alpha"]])),
    selected: "Alpha",
    enabled: true,
    sends: [],
  },
  {
    name: "true and no team: no team chosen and the button disabled",
    setBkTeams: teams(Value.bool(true), []),
    selected: null,
    enabled: false,
    sends: [],
  },
  { name: "a code of nine: 3-3-3", code: "123456789", row: "123-456-789", boxes: 9 },
  { name: "a code of seven: 3-3-1", code: "1234567", row: "123-456-7", boxes: 7 },
  { name: "a code of three: one group, no separator", code: "abc", row: "abc", boxes: 3 },
];

describe("Beckon Assist pages", () => {
  it.each(CASES)("$name", async (c) => {
    if ("setBkTeams" in c) {
      const w = await beckonPage();
      await w.call(AB_BKZ_CHANNEL, "setBkTeams", c.setBkTeams);
      expect(w.key("bkzSelectedTeam")?.textContent ?? null).toBe(c.selected);
      expect(w.button().disabled).toBe(!c.enabled);
      await w.tap(w.button());
      expect(w.connects()).toEqual(c.sends);
    } else {
      const s = await codeWindow();
      await s.bkz("displayCode", Value.string(c.code));
      await s.bkz("show", Value.bool(true));
      expect(codeRow()).toBe(c.row);
      expect(document.querySelectorAll('[data-key^="bkzCodeBox"]')).toHaveLength(c.boxes);
    }
  });

  it("walks the page's two first-run tips: the page's, then the button's, then Finish", async () => {
    const w = await beckonPage();
    await w.call(AB_BKZ_CHANNEL, "setBkTeams", teams(Value.bool(true), named([["t-1", "A"]])));
    const tip = (n: number) => w.key(`bkzTip${n}`);
    expect(tip(1)?.textContent).toContain("Welcome to Beckon Assist");
    expect(tip(1)?.textContent).toContain("1 of 2");
    expect(w.key("bkzTip1Back")).toBeNull();
    expect(tip(2)).toBeNull();
    // The first bubble lies over the page, the second beside the button.
    expect(tip(1)?.parentElement?.parentElement?.contains(w.key("bkzPage"))).toBe(true);
    await w.click("bkzTip1Next");
    expect(tip(1)).toBeNull();
    expect(tip(2)?.textContent).toContain("Where to find my code");
    expect(tip(2)?.textContent).toContain("2 of 2");
    expect(tip(2)?.parentElement?.parentElement?.contains(w.button())).toBe(true);
    await w.click("bkzTip2Back");
    expect(tip(1)).not.toBeNull();
    await w.click("bkzTip1Next");
    expect(w.key("bkzTip2Next")?.textContent).toBe("Finish");
    await w.click("bkzTip2Next");
    expect(tip(1)).toBeNull();
    expect(tip(2)).toBeNull();
    expect(w.prefs["showbkzTips"]).toBe(false);
    // The tips do not change what the button does.
    await w.tap(w.button());
    expect(w.connects()).toEqual(["t-1"]);
  });

  it("ends the tips for good at a press outside the bubble, which still reaches its control", async () => {
    const w = await beckonPage();
    await w.call(AB_BKZ_CHANNEL, "setBkTeams", teams(Value.bool(true), named([["t-1", "A"]])));
    expect(w.key("bkzTip1")).not.toBeNull();
    await act(async () => {
      fireEvent.pointerDown(w.key("bkzTip1Next")!);
    });
    await settle();
    expect(w.key("bkzTip1")).not.toBeNull();
    await act(async () => {
      fireEvent.pointerDown(w.button());
    });
    await settle();
    expect(w.key("bkzTip1")).toBeNull();
    expect(w.prefs["showbkzTips"]).toBe(false);
    await w.tap(w.button());
    expect(w.connects()).toEqual(["t-1"]);
    for (const prefs of [{ showbkzTips: false }, { showAllTips: false, showbkzTips: true }]) {
      stopMainWindows();
      const again = await beckonPage(prefs);
      expect(again.key("bkzTip1")).toBeNull();
      expect(again.key("bkzPage")).not.toBeNull();
    }
  });

  it("chooses another team from the menu, which lists them in map order", async () => {
    const w = await beckonPage();
    const three = named([
      ["a", "Charlie"],
      ["b", "Alpha"],
      ["c", "Bravo"],
    ]);
    await w.call(AB_BKZ_CHANNEL, "setBkTeams", teams(Value.bool(true), three));
    await w.click("bkzTeamSelector");
    const items = [0, 1, 2].map((i) => w.key(`bkzTeamItem${i}`)?.textContent);
    expect(items).toEqual(["Charlie", "Alpha", "Bravo"]);
    await w.click("bkzTeamItem2");
    expect(w.key("bkzSelectedTeam")?.textContent).toBe("Bravo");
    await w.tap(w.button());
    expect(w.connects()).toEqual(["c"]);
  });

  it("refuses setBkTeams of another shape with an error and keeps the page", async () => {
    const w = await beckonPage();
    const good = teams(Value.bool(true), named([["t-1", "Alpha"]]));
    await w.call(AB_BKZ_CHANNEL, "setBkTeams", good);
    for (const bad of [
      Value.list([Value.bool(true)]),
      Value.list([Value.bool(true), Value.map([]), Value.bool(true)]),
      Value.string("t-9"),
      teams(Value.string("yes"), named([["t-9", "Zulu"]])),
      teams(Value.bool(true), [["t-9", Value.int32(9)]]),
      Value.list([Value.bool(true), Value.list([Value.string("t-9")])]),
    ]) {
      let reply!: Reply;
      await act(async () => {
        reply = await w.native.call(AB_BKZ_CHANNEL, "setBkTeams", bad);
      });
      expect(reply.kind).toBe("error");
    }
    await settle();
    expect(w.key("bkzSelectedTeam")?.textContent).toBe("Alpha");
    await w.tap(w.button());
    expect(w.connects()).toEqual(["t-1"]);
  });

  it("opens the help and portal addresses through the URL opener, from the settings", async () => {
    for (const [prefs, help, portal] of [
      [{}, BKZ_HELP_URL_DEFAULT, BKZ_PORTAL_URL_DEFAULT],
      [
        {
          [BKZ_HELP_URL_KEY]: "https://help.example/bk",
          [BKZ_PORTAL_URL_KEY]: "http://p.example/",
        },
        "https://help.example/bk",
        "http://p.example/",
      ],
      [
        { [BKZ_HELP_URL_KEY]: "file:///etc/passwd", [BKZ_PORTAL_URL_KEY]: "javascript:alert(1)" },
        BKZ_HELP_URL_DEFAULT,
        BKZ_PORTAL_URL_DEFAULT,
      ],
    ] as const) {
      const w = await beckonPage(prefs);
      await w.click("bkzHelpLink");
      await w.tap(w.page.getByRole("button", { name: "Manage your account online" }));
      expect(w.opened()).toEqual([help, portal]);
      stopMainWindows();
    }
  });

  it("shows the download address and status; Cancel sends disconnect", async () => {
    const s = await codeWindow();
    await s.bkz("displayCode", Value.string("123456789"));
    await s.bkz("setDownloadUrl", Value.string("https://bk.example/get"));
    await s.bkz("showStatusText", Value.string("Waiting for the end user"));
    expect(sessionKey("bkzWindow")).toBeNull();
    await s.bkz("show", Value.bool(true));
    expect(sessionKey("bkzDownloadUrl")?.textContent).toBe("https://bk.example/get");
    expect(sessionKey("bkzStatusText")?.textContent).toBe("Waiting for the end user");
    await clicked(sessionKey("bkzCancel"));
    expect(s.native.sentOn(BKZ_CHANNEL).map((c) => [c.method, c.args.kind])).toEqual([
      ["disconnect", "null"],
    ]);
  });

  it("takes the keyboard as it shows; Escape is Cancel", async () => {
    const s = await codeWindow();
    await s.bkz("displayCode", Value.string("123456789"));
    await s.bkz("show", Value.bool(true));
    expect(sessionKey("bkzWindow")!.contains(document.activeElement)).toBe(true);
    await act(async () => {
      fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    });
    expect(s.native.sentOn(BKZ_CHANNEL).map((c) => c.method)).toEqual(["disconnect"]);
  });

  it("copies the code on the button and the row's menu, and only then", async () => {
    const s = await codeWindow();
    await s.bkz("displayCode", Value.string("987654321"));
    await s.bkz("show", Value.bool(true));
    const copied = () => s.native.sentOn(CLIPBOARD_CHANNEL).map((c) => JSON.stringify(c.args));
    expect(copied()).toEqual([]);
    await clicked(sessionKey("bkzCopy"));
    await act(async () => {
      fireEvent.contextMenu(sessionKey("bkzCode")!);
      await flush();
    });
    await clicked(document.querySelector<HTMLElement>('[role="menuitem"]'));
    const text = JSON.stringify(Value.map([[Value.string("text"), Value.string("987654321")]]));
    expect(copied()).toEqual([text, text]);
    expect(s.native.sentOn(CLIPBOARD_CHANNEL).map((c) => c.method)).toEqual(["setText", "setText"]);
  });

  it("sizes the window at the first showing only; show false goes back to the desktop", async () => {
    const s = await codeWindow();
    const before = sizesSent(s);
    await s.bkz("displayCode", Value.string(""));
    await s.bkz("show", Value.bool(true));
    expect(sessionKey("bkzWindow")).not.toBeNull();
    expect(document.querySelectorAll('[data-key^="bkzCodeBox"]')).toHaveLength(0);
    const sized = sizesSent(s).slice(before.length);
    expect(sized.map((m) => m.split(" ")[0])).toEqual(["setSize", "setMinSize"]);
    await s.bkz("show", Value.bool(false));
    expect(sessionKey("bkzWindow")).toBeNull();
    expect(sessionKey("desktopCanvas") ?? sessionKey("connectedViewer")).not.toBeNull();
    await s.bkz("show", Value.bool(true));
    await s.bkz("show", Value.bool(false));
    expect(sizesSent(s).slice(before.length)).toEqual(sized);
  });

  it("refuses bkz values of the wrong kind before any change", async () => {
    const s = await codeWindow();
    await s.bkz("displayCode", Value.string("111222333"));
    await s.bkz("show", Value.bool(true));
    for (const [method, bad] of [
      ["displayCode", Value.int32(5)],
      ["show", Value.string("false")],
      ["setDownloadUrl", Value.bool(true)],
      ["showStatusText", Value.list([])],
    ] as const) {
      expect((await s.bkz(method, bad)).kind).toBe("error");
    }
    expect(codeRow()).toBe("111-222-333");
    expect(sessionKey("bkzWindow")).not.toBeNull();
    expect((await s.bkz("somethingElse", Value.int32(1))).kind).toBe("success");
  });
});
