import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { ThemeProvider as MuiThemeProvider } from "@mui/material/styles";
import { asText, mapGet, Value } from "../../engine/channel_value";
import { CLIPBOARD_CHANNEL } from "../../utils/host_clipboard";
import { encodeErrorReply } from "../../engine/channel_codec";
import { LocalizationsProvider } from "../../l10n/app_localizations";
import { DialogHost } from "../../popup/dialog_host";
import { ThemeProvider } from "../../theme/theme_provider";
import { fakeNative, flush, ok, testEngine } from "../../tests/fake_native";
import { MyDeviceModel } from "../my_device_model";
import { MyDevicePassjoinModel } from "../my_device_passjoin_model";
import { TimedCode } from "../passjoin_dialogs";
import { remainingSeconds } from "../../widget/indicators";
import {
  FakeServerBridge,
  hostedDialogs,
  SERVER_UI_CB,
} from "../../test_driver/fake_server_bridge";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function setUp() {
  const native = fakeNative();
  const logged: string[] = [];
  const engine = testEngine(native);
  (engine as { log: (...a: unknown[]) => void }).log = (...a) => logged.push(a.join(" "));
  const server = new FakeServerBridge(native);
  const dialogs = hostedDialogs(engine);
  const device = new MyDeviceModel(engine);
  const passjoin = new MyDevicePassjoinModel(engine);
  const settle = async () => {
    await flush();
    await server.settled();
    await flush();
  };
  const top = () => dialogs.dialogs.at(-1);
  const answerTop = async (result: string) => {
    dialogs.close(top()!.id, result);
    await settle();
  };
  const query = async (name = "Ann", email = "ann@example.com") => {
    void server.call("passjoinQuery", Value.list([Value.string(name), Value.string(email)]));
    await settle();
  };
  const generated = () => server.requests().filter((m) => m === "generatePassjoin").length;
  return {
    native,
    engine,
    server,
    dialogs,
    device,
    passjoin,
    settle,
    top,
    answerTop,
    query,
    generated,
    logged,
  };
}

// Passjoin on, with the server on and the first code issued.
async function turnedOn() {
  const t = setUp();
  await t.server.call("started");
  t.passjoin.toggleIsOn(t.device);
  await t.settle();
  return t;
}

const secondsLeft = (p: MyDevicePassjoinModel) =>
  remainingSeconds(p.countdown?.value ?? 1, p.codeLifetime);

describe("Passjoin on this device", () => {
  it("asks to turn the device on first; Yes starts the server, then asks for a code", async () => {
    const { passjoin, device, server, top, answerTop, settle, generated } = setUp();
    passjoin.toggleIsOn(device);
    await settle();
    expect(top()).toBeDefined();
    await answerTop("no");
    expect(server.requests()).toEqual([]);

    passjoin.toggleIsOn(device);
    await settle();
    await answerTop("yes");
    await settle();
    expect(server.requests()).toEqual(["start", "generatePassjoin"]);
    expect(generated()).toBe(1);
    expect(passjoin.isOn).toBe(true);
    expect(passjoin.formatedCode()).toBe("123 - 456 - 789");
  });

  it("a code lives 120 seconds, then Passjoin turns off and refuses once", async () => {
    const { passjoin, server } = await turnedOn();
    expect(secondsLeft(passjoin)).toBe(120);
    await vi.advanceTimersByTimeAsync(119_000);
    expect(passjoin.isOn).toBe(true);
    await vi.advanceTimersByTimeAsync(1_200);
    expect(passjoin.isOn).toBe(false);
    expect(passjoin.code).toBe("");
    expect(passjoin.countdown).toBeNull();
    expect(server.responses).toEqual([""]);
  });

  it("off at 30 s and on at 50 s shows the same code with 70 s left and asks for none", async () => {
    const { passjoin, device, settle, generated } = await turnedOn();
    await vi.advanceTimersByTimeAsync(30_000);
    passjoin.toggleIsOn(device);
    expect(passjoin.isOn).toBe(false);
    await vi.advanceTimersByTimeAsync(20_000);
    passjoin.toggleIsOn(device);
    await settle();
    expect(passjoin.isOn).toBe(true);
    expect(passjoin.code).toBe("123456789");
    expect(secondsLeft(passjoin)).toBe(70);
    expect(generated()).toBe(1);
  });

  it("more than 60 s after turning off asks for a new code", async () => {
    const { passjoin, device, settle, generated } = await turnedOn();
    await vi.advanceTimersByTimeAsync(10_000);
    passjoin.toggleIsOn(device);
    await vi.advanceTimersByTimeAsync(61_000);
    expect(passjoin.code).toBe("");
    passjoin.toggleIsOn(device);
    await settle();
    expect(generated()).toBe(2);
    expect(passjoin.code).toBe("987654321");
    expect(secondsLeft(passjoin)).toBe(120);
  });

  it("a kept code's timer never clears a code issued after it", async () => {
    const { passjoin, device, settle } = await turnedOn();
    await vi.advanceTimersByTimeAsync(100_000);
    passjoin.toggleIsOn(device); // kept at 100 s; the countdown ends at 120 s
    await vi.advanceTimersByTimeAsync(21_000);
    passjoin.toggleIsOn(device); // a new code, while the keep would run to 160 s
    await settle();
    await vi.advanceTimersByTimeAsync(50_000);
    expect(passjoin.isOn).toBe(true);
    expect(passjoin.code).toBe("987654321");
  });

  it("a refused code shows the box, then leaves Passjoin off", async () => {
    const { passjoin, device, server, top, answerTop, settle } = setUp();
    await server.call("started");
    server.codes = ["not allowed"];
    passjoin.toggleIsOn(device);
    await settle();
    expect(passjoin.isOn).toBe(false);
    expect(top()).toBeDefined();
    await answerTop("ok");
    expect(passjoin.code).toBe("");
  });

  it("Confirm with the box ticked admits with d; Cancel refuses; the next guest starts unticked", async () => {
    const { passjoin, server, query, answerTop } = await turnedOn();
    await query();
    passjoin.acceptQueryConnTerms(true);
    await answerTop("yes");
    expect(server.responses).toEqual(["d"]);
    expect(passjoin.termsAccepted).toBe(false);
    await query("Bob", "bob@example.com");
    expect(passjoin.termsAccepted).toBe(false);
    await answerTop("no");
    expect(server.responses).toEqual(["d", ""]);
  });

  it("refuses a guest at once while Passjoin is off, and after a withdrawal with no dialog", async () => {
    const { server, query, dialogs, settle } = setUp();
    await query();
    expect(dialogs.dialogs).toHaveLength(0);
    await server.call("passjoinQueryCancel");
    await settle();
    expect(server.responses).toEqual(["", ""]);
  });

  it("a withdrawal closes that guest's dialog, never the one on top, and its Confirm answers nothing", async () => {
    const { passjoin, server, query, dialogs, settle } = await turnedOn();
    await query();
    const guest = dialogs.dialogs.at(-1)!.id;
    void dialogs.show(() => null); // another dialog over it
    const other = dialogs.dialogs.at(-1)!.id;
    passjoin.acceptQueryConnTerms(true);
    await server.call("passjoinQueryCancel");
    await settle();
    expect(dialogs.isOpen(guest)).toBe(false);
    expect(dialogs.isOpen(other)).toBe(true);
    dialogs.close(guest, "yes"); // a late click on the closed dialog
    await settle();
    expect(server.responses).toEqual([""]);
    expect(passjoin.dialogs.queryOnScreen).toBe(false);
  });

  it("a newer request closes the older dialog first; only the one on screen admits", async () => {
    const { passjoin, server, query, dialogs, answerTop } = await turnedOn();
    await query("Ann");
    const older = dialogs.dialogs.at(-1)!.id;
    await query("Bob");
    expect(dialogs.isOpen(older)).toBe(false);
    expect(dialogs.dialogs).toHaveLength(1);
    passjoin.acceptQueryConnTerms(true);
    await answerTop("yes");
    expect(server.responses).toEqual(["d"]);
  });

  it("turning off or the inbound setting going off closes the guest's dialog and refuses", async () => {
    const { passjoin, server, query, dialogs, settle } = await turnedOn();
    await query();
    await server.call(
      "passjoinInboundEnableChanged",
      Value.list([Value.bool(false), Value.bool(true)]),
    );
    await settle();
    expect(passjoin.isOn).toBe(false);
    expect([passjoin.inboundEnabled, passjoin.inboundLockedByPolicy]).toEqual([false, true]);
    expect(dialogs.dialogs).toHaveLength(0);
    expect(server.responses).toEqual([""]);
    await server.call("turnPassjoinOff");
    expect(server.responses).toEqual(["", ""]);
  });

  it("follows whether the server offers Passjoin; withdrawn while on, the code goes", async () => {
    const { passjoin, server, settle } = await turnedOn();
    expect([passjoin.featureOffered, passjoin.inboundPassjoinEnabled]).toEqual([true, true]);
    const version = passjoin.version;
    // Every feature list repeats the flag: an unchanged one changes nothing.
    await server.call("passjoinFeatureEnabled", Value.bool(true));
    expect(passjoin.version).toBe(version);
    await server.call("passjoinFeatureEnabled", Value.bool(false));
    await settle();
    expect([passjoin.featureOffered, passjoin.inboundPassjoinEnabled]).toEqual([false, false]);
    expect([passjoin.isOn, passjoin.code]).toEqual([false, ""]);
    expect(passjoin.inboundEnabled).toBe(true);
    expect(server.responses).toEqual([""]);
    await server.call("passjoinFeatureEnabled", Value.bool(true));
    expect([passjoin.inboundPassjoinEnabled, passjoin.isOn]).toEqual([true, false]);
  });

  it("logs a failed answer with the native error's message", async () => {
    const { native, server, logged, settle } = setUp();
    native.answer(SERVER_UI_CB, "passjoinQueryResponse", () =>
      encodeErrorReply("error", "no pending request"),
    );
    await server.call("passjoinQueryCancel");
    await settle();
    expect(
      logged.some((l) => /^Failed to respond to connection: '.*no pending request.*'\.$/.test(l)),
    ).toBe(true);
  });

  it.each([
    ["passjoinGenerated", Value.int32(5)],
    ["passjoinQuery", Value.string("Ann")],
    ["passjoinInboundEnableChanged", Value.list([Value.bool(false)])],
    ["passjoinFeatureEnabled", Value.string("yes")],
  ])("fails %s with a wrong argument and changes nothing", async (method, args) => {
    const { passjoin, server } = await turnedOn();
    const version = passjoin.version;
    expect((await server.call(method, args)).kind).toBe("error");
    expect(passjoin.version).toBe(version);
    expect(server.responses).toEqual([]);
  });
});

describe("the Passjoin screens", () => {
  function host(engine: ReturnType<typeof testEngine>, children: React.ReactNode) {
    render(
      <MuiThemeProvider theme={ThemeProvider.lightTheme()}>
        <LocalizationsProvider locale="en">
          <DialogHost navigatorKey={engine.desktopNavigatorKey}>{children}</DialogHost>
        </LocalizationsProvider>
      </MuiThemeProvider>,
    );
  }
  const key = (k: string) => document.querySelector<HTMLElement>(`[data-key="${k}"]`);
  const click = async (k: string) =>
    act(async () => {
      fireEvent.click(key(k)!);
      await flush();
    });

  it("admits only after the agreement is ticked, and shows who asks", async () => {
    const t = await turnedOn();
    host(t.engine, null);
    await act(async () => t.query("Ann Example", "ann@example.com"));
    expect(key("passjoinQueryName")?.textContent).toBe("Ann Example");
    expect(key("passjoinQueryEmail")?.textContent).toContain("ann@example.com");
    expect(key("passjoinQueryConfirm")?.hasAttribute("disabled")).toBe(true);
    await click("passjoinQueryAgreeCheckbox");
    expect(key("passjoinQueryConfirm")?.hasAttribute("disabled")).toBe(false);
    await click("passjoinQueryConfirm");
    await act(() => t.settle());
    expect(t.server.responses).toEqual(["d"]);
    expect(key("passjoinQueryConfirm")).toBeNull();
  });

  it("shows the code, its seconds left, and copies the nine digits", async () => {
    const t = await turnedOn();
    const copied: string[] = [];
    t.native.answer(CLIPBOARD_CHANNEL, "setText", (args) => {
      copied.push(asText(mapGet(args, Value.string("text"))!));
      return ok();
    });
    host(t.engine, <TimedCode model={t.passjoin} />);
    await act(async () => vi.advanceTimersByTimeAsync(30_000));
    expect(key("passjoinCode")?.textContent).toBe("123 - 456 - 789");
    expect(key("passjoinCountdown")?.textContent).toBe("90");
    await click("passjoinCopyCode");
    expect(copied).toEqual(["123456789"]);
  });
});
