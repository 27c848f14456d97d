import { afterEach, describe, expect, it } from "vitest";
import { act, fireEvent } from "@testing-library/react";
import { asText, NULL, Value, type ChannelValue } from "../../engine/channel_value";
import { encodeErrorReply } from "../../engine/channel_codec";
import { ConnectAppProviders } from "../../connect_app_providers";
import { AppNavigationViewModel } from "../../navigation/app_navigation_view_model";
import { ok } from "../../tests/fake_native";
import { settle, signedIn, startMainWindow, stopMainWindows } from "../../tests/main_window";
import { SERVER_UI } from "../../test_driver/fake_server_bridge";
import { CLIPBOARD_CHANNEL } from "../../utils/host_clipboard";
import { passjoinUnusable } from "../passjoin_page";
import { PASSJOIN_CB_CHANNEL, PASSJOIN_CHANNEL } from "../passjoin_view_model";

afterEach(stopMainWindows);

async function passjoinPage(options: { outboundAllowed?: boolean; inboundAllowed?: boolean } = {}) {
  const logged: string[] = [];
  const w = await startMainWindow({
    prefs: { showOnboarding: false },
    outboundAllowed: options.outboundAllowed ?? true,
    before: [
      signedIn(),
      ["com.tessaly.connect/ibConns", "paramChanged", Value.bool(options.inboundAllowed ?? true)],
    ],
  });
  (w.started.engine as { log: (...a: unknown[]) => void }).log = (...a) =>
    logged.push(a.map(String).join(""));
  let clipboard: string | null = null;
  w.native.answer(CLIPBOARD_CHANNEL, "getText", () =>
    ok(clipboard === null ? NULL : Value.string(clipboard)),
  );
  w.native.answer(PASSJOIN_CB_CHANNEL, "passjoin", () => ok());
  const nav = ConnectAppProviders.ensureInitialized(w.started.engine).models.get(
    AppNavigationViewModel,
  );
  await act(async () => nav.setCurrentPage("passjoin"));
  await settle();
  const box = (i: number) => w.key(`passjoinCodeBox${i}`) as HTMLInputElement;
  const boxes = () => Array.from({ length: 9 }, (_, i) => box(i).value).join("");
  const focused = () => {
    const key = document.activeElement?.getAttribute("data-key") ?? "";
    const m = /^passjoinCodeBox(\d)$/.exec(key);
    return m ? Number(m[1]) : null;
  };
  const key = async (i: number, k: string, extra: Record<string, unknown> = {}) => {
    await act(async () => {
      fireEvent.keyDown(box(i), { key: k, ...extra });
    });
    await settle();
  };
  const type = async (i: number, text: string) => {
    await act(async () => {
      box(i).focus();
      fireEvent.change(box(i), { target: { value: text } });
    });
    await settle();
  };
  const paste = async (i: number, text: string | null) => {
    clipboard = text;
    await act(async () => box(i).focus());
    await key(i, "v", { ctrlKey: true });
  };
  const connectEnabled = () =>
    !(w.key("passjoinConnectButton") as HTMLButtonElement | null)?.disabled;
  const sent = () => w.native.sentOn(PASSJOIN_CB_CHANNEL).map((s) => [s.method, asText(s.args)]);
  const error = () => w.key("passjoinInvalidCode")?.textContent ?? null;
  return { w, box, boxes, focused, key, type, paste, connectEnabled, sent, error, logged };
}

// Digits typed one by one from box `from`, each where the focus is.
async function typeDigits(p: Awaited<ReturnType<typeof passjoinPage>>, digits: string, from = 0) {
  let at = from;
  for (const d of digits) {
    await p.type(at, d);
    at = p.focused() ?? at;
  }
}

describe("the Passjoin code entry", () => {
  it("moves box by box as nine digits are typed; Return in box 8 connects once", async () => {
    const p = await passjoinPage();
    await act(async () => p.box(0).focus());
    const focusAfter: (number | null)[] = [];
    for (const [i, d] of [..."314159265"].entries()) {
      expect(p.connectEnabled()).toBe(false);
      await p.type(i, d);
      focusAfter.push(p.focused());
    }
    expect(focusAfter).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 8]);
    expect(p.boxes()).toBe("314159265");
    expect(p.connectEnabled()).toBe(true);
    await p.key(8, "Enter");
    expect(p.sent()).toEqual([["passjoin", "[passjoin:314159265]"]]);
    expect(p.boxes()).toBe("");
    expect(p.connectEnabled()).toBe(false);
  });

  it("sends the boxes' digits in order from the Rezuroz button, with no dashes", async () => {
    const p = await passjoinPage();
    await typeDigits(p, "123456789");
    expect(p.w.key("passjoinConnectButton")?.textContent).toBe("Rezuroz");
    await p.w.click("passjoinConnectButton");
    expect(p.sent()).toEqual([["passjoin", "[passjoin:123456789]"]]);
  });

  it.each([
    // [clipboard, box, boxes after, focus after, error shown]
    ["123456789", 0, "123456789", 8, false],
    ["123456789", 6, "______123", 8, false],
    ["42", 3, "___42____", 5, false],
    ["123-456-789", 0, "_________", 0, true],
    ["123 456 789", 0, "_________", 0, true],
    ["", 0, "_________", 0, true],
    [null, 2, "_________", 2, false],
  ] as const)("pastes %j at box %i", async (text, at, after, focus, shown) => {
    const p = await passjoinPage();
    await p.paste(at, text);
    const show = Array.from({ length: 9 }, (_, i) => p.box(i).value || "_").join("");
    expect(show).toBe(after);
    expect(p.focused()).toBe(focus);
    expect(p.error()).toBe(shown ? "Please enter a valid code" : null);
    expect(p.connectEnabled()).toBe(after === "123456789");
  });

  it.each([
    ["a digit", async (p: Awaited<ReturnType<typeof passjoinPage>>) => p.type(0, "7")],
    ["Backspace", async (p: Awaited<ReturnType<typeof passjoinPage>>) => p.key(0, "Backspace")],
  ])("hides the invalid-code line at the next %s", async (_, next) => {
    const p = await passjoinPage();
    await p.paste(0, "12-34");
    expect(p.error()).not.toBeNull();
    await next(p);
    expect(p.error()).toBeNull();
  });

  it("Backspace on an empty box 4 empties box 3 and goes there; on an empty box 0 it stays", async () => {
    const p = await passjoinPage();
    await typeDigits(p, "1234");
    expect(p.focused()).toBe(4);
    await p.key(4, "Backspace");
    expect(p.boxes()).toBe("123");
    expect(p.focused()).toBe(3);
    await p.key(3, "Backspace");
    expect(p.boxes()).toBe("12");
    expect(p.focused()).toBe(2);
    await p.key(2, "Home");
    await p.key(0, "Backspace");
    await p.key(0, "Backspace");
    expect(p.boxes()).toBe("2");
    expect(p.focused()).toBe(0);
    expect(p.connectEnabled()).toBe(false);
  });

  it("pastes from a box's menu into that box", async () => {
    const p = await passjoinPage();
    p.w.native.answer(CLIPBOARD_CHANNEL, "getText", () => ok(Value.string("5555")));
    await act(async () => {
      fireEvent.contextMenu(p.box(5), { clientX: 10, clientY: 10 });
    });
    await settle();
    await act(async () => {
      fireEvent.click(p.w.page.getByText("Paste"));
    });
    await settle();
    expect(Array.from({ length: 9 }, (_, i) => p.box(i).value || "_").join("")).toBe("_____5555");
  });

  it("never sends a code shorter than nine digits", async () => {
    const p = await passjoinPage();
    await typeDigits(p, "12345678");
    expect(p.connectEnabled()).toBe(false);
    await p.key(7, "Enter");
    await p.w.click("passjoinConnectButton");
    expect(p.sent()).toEqual([]);
  });

  it("lets only digits into a box", async () => {
    const p = await passjoinPage();
    await p.type(0, "x");
    expect(p.boxes()).toBe("");
    expect(p.focused()).toBe(0);
  });

  it.each([
    ["Tab", {}, 4, 5],
    ["ArrowRight", {}, 4, 5],
    ["ArrowDown", {}, 4, 5],
    ["f", { ctrlKey: true }, 4, 5],
    ["Tab", {}, 8, 8],
    ["ArrowLeft", {}, 4, 3],
    ["ArrowUp", {}, 4, 3],
    ["b", { ctrlKey: true }, 4, 3],
    ["ArrowLeft", {}, 0, 0],
    ["Home", {}, 4, 0],
    ["a", { ctrlKey: true }, 4, 0],
    ["ArrowLeft", { ctrlKey: true }, 4, 0],
    ["End", {}, 4, 8],
    ["e", { ctrlKey: true }, 4, 8],
    ["ArrowRight", { ctrlKey: true }, 4, 8],
  ])("%s %j in box %i focuses box %i", async (k, extra, from, to) => {
    const p = await passjoinPage();
    await act(async () => p.box(from).focus());
    await p.key(from, k, extra);
    expect(p.focused()).toBe(to);
  });

  it("logs a refused connection with the native side's message; the boxes stay empty", async () => {
    const p = await passjoinPage();
    p.w.native.answer(PASSJOIN_CB_CHANNEL, "passjoin", () =>
      encodeErrorReply("failed", "no such code", NULL),
    );
    await typeDigits(p, "123456789");
    await p.w.click("passjoinConnectButton");
    expect(p.boxes()).toBe("");
    expect(
      p.logged.some((l) => l.startsWith("Failed to connect: '") && l.includes("no such code")),
    ).toBe(true);
  });
});

describe("the Passjoin page", () => {
  it.each([
    [true, true, true, true, false],
    [true, false, true, true, false],
    [false, true, false, true, true],
    [false, true, true, true, false],
    [false, true, true, false, true],
    [true, false, false, true, true],
    [false, false, false, false, true],
  ])(
    "inbound %s allowed %s, outbound %s allowed %s: unusable %s",
    (inboundPassjoinEnabled, inboundAllowed, outboundEnabled, outboundAllowed, unusable) => {
      expect(
        passjoinUnusable({
          inboundPassjoinEnabled,
          inboundAllowed,
          outboundEnabled,
          outboundAllowed,
        }),
      ).toBe(unusable);
    },
  );

  it.each([
    [true, false],
    [false, true],
  ])("with outbound allowed %s and inbound %s shows only the allowed side", async (ob, ib) => {
    const p = await passjoinPage({ outboundAllowed: ob, inboundAllowed: ib });
    expect(p.w.key("passjoinCodeEntry") !== null).toBe(ob);
    expect(p.w.key("passjoinInbound") !== null).toBe(ib);
  });

  it("shows the disabled block of the setting that locks a side, and the overlay over both", async () => {
    const p = await passjoinPage();
    expect(p.w.key("passjoinOverlay")).toBeNull();
    await p.w.call(
      PASSJOIN_CHANNEL,
      "outboundEnableChanged",
      Value.list([false, true].map(Value.bool)),
    );
    expect(p.w.key("passjoinCodeEntryDisabled")?.textContent).toContain(
      "please contact your administrator",
    );
    await p.w.call(
      SERVER_UI,
      "passjoinInboundEnableChanged",
      Value.list([false, false].map(Value.bool)),
    );
    // Neither side usable: both show their normal content under the overlay.
    expect(p.w.key("passjoinOverlay")).not.toBeNull();
    expect(p.w.key("passjoinCodeEntryDisabled")).toBeNull();
    expect(p.w.key("passjoinCodeBox0")).not.toBeNull();
    await p.w.call(
      SERVER_UI,
      "passjoinInboundEnableChanged",
      Value.list([true, false].map(Value.bool)),
    );
    expect(p.w.key("passjoinOverlay")).toBeNull();
    expect(p.w.key("passjoinCodeEntryDisabled")?.textContent).toContain("please contact");
    await p.w.call(
      PASSJOIN_CHANNEL,
      "outboundEnableChanged",
      Value.list([false, false].map(Value.bool)),
    );
    expect(p.w.key("passjoinCodeEntryDisabled")?.textContent).toContain("please go to Settings");
  });

  it("turns Passjoin on from the inbound switch once the server runs, and shows the code", async () => {
    const p = await passjoinPage();
    p.w.native.answer("com.tessaly.connect/serverUiCb", "generatePassjoin", () => {
      setTimeout(
        () => void p.w.native.call(SERVER_UI, "passjoinGenerated", Value.string("111222333")),
      );
      return ok();
    });
    await p.w.call(SERVER_UI, "started");
    expect(p.w.page.getByText(/currently disabled/)).toBeTruthy();
    await p.w.click("passjoinInboundSwitch");
    await settle();
    expect(p.w.key("passjoinCode")?.textContent).toBe("111 - 222 - 333");
    expect(p.w.page.getByText(/now available via Passjoin/)).toBeTruthy();
  });

  it("walks its three first-run tips: the page's, the switch's, the code's, then Finish", async () => {
    const { w } = await passjoinPage();
    const tip = (n: number) => w.key(`passjoinTip${n}`);
    // Each bubble lies beside the control it explains.
    const wraps = (n: number, key: string) =>
      tip(n)?.parentElement?.parentElement?.contains(w.key(key)) ?? false;
    expect(tip(1)?.textContent).toContain("Welcome to Passjoin");
    expect(tip(1)?.textContent).toContain("1 of 3");
    expect(w.key("passjoinTip1Back")).toBeNull();
    expect(wraps(1, "passjoinPage")).toBe(true);
    await w.click("passjoinTip1Next");
    expect(tip(1)).toBeNull();
    expect(tip(2)?.textContent).toContain("Allowing incoming connection");
    expect(tip(2)?.textContent).toContain("2 of 3");
    expect(wraps(2, "passjoinInboundSwitch")).toBe(true);
    await w.click("passjoinTip2Back");
    expect(tip(1)).not.toBeNull();
    await w.click("passjoinTip1Next");
    await w.click("passjoinTip2Next");
    expect(tip(3)?.textContent).toContain("Request access to a device");
    expect(wraps(3, "passjoinCodeRow")).toBe(true);
    expect(w.key("passjoinTip3Next")?.textContent).toBe("Finish");
    await w.click("passjoinTip3Next");
    expect([tip(1), tip(2), tip(3)]).toEqual([null, null, null]);
    expect(w.prefs["showpassjoinTips"]).toBe(false);
  });

  it.each([
    ["inbound", SERVER_UI, "passjoinInboundEnableChanged", 2, "passjoinInboundDisabled"],
    ["outbound", PASSJOIN_CHANNEL, "outboundEnableChanged", 3, "passjoinCodeEntryDisabled"],
  ])(
    "keeps its tips going with the %s side switched off: the bubble stands by what replaces it",
    async (_side, channel, method, n, disabled) => {
      const { w } = await passjoinPage();
      await w.call(channel, method, Value.list([false, false].map(Value.bool)));
      expect(w.key(disabled)).not.toBeNull();
      for (let i = 1; i < n; i++) await w.click(`passjoinTip${i}Next`);
      const tip = w.key(`passjoinTip${n}`);
      expect(tip?.textContent).toContain(`${n} of 3`);
      const panel = n === 2 ? "passjoinInbound" : "passjoinCodeEntry";
      expect(w.key(panel)?.contains(tip!)).toBe(true);
    },
  );
});
