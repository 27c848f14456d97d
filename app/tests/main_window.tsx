// The main window as the host starts it, on a fake native side, for the
// screen tests.
import { act, fireEvent, within } from "@testing-library/react";
import { Value, type ChannelValue } from "../engine/channel_value";
import { MemoryPreferences } from "../app_engine";
import { main, type Started } from "../main";
import { ORRIN_WINDOW_MANAGER_CHANNEL } from "../utils/orrin_window_manager";
import { testProbes } from "../test_driver/test_probes";
import { fakeNative, flush } from "./fake_native";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface MainWindowOptions {
  prefs?: Record<string, unknown>;
  // Calls the native side makes before the first frame.
  before?: [string, string, ChannelValue?][];
  outboundAllowed?: boolean;
}

// The account's "signed in" call, for MainWindowOptions.before.
export const signedIn = (first = "Ada", last = "Lovelace") =>
  [
    "com.tessaly.connect/signInChannel",
    "signInSignedIn",
    Value.list(["ada@example.com", first, last, `${first} ${last}`].map(Value.string)),
  ] as [string, string, ChannelValue];

const running: Started[] = [];

export function stopMainWindows(): void {
  act(() => running.splice(0).forEach((s) => s.root?.unmount()));
  document.body.innerHTML = "";
}

export async function startMainWindow(options: MainWindowOptions = {}) {
  const native = fakeNative();
  const prefs = options.prefs ?? {};
  const container = document.createElement("div");
  document.body.append(container);
  let started!: Started;
  await act(async () => {
    started = await main(["isAb"], {
      messenger: native,
      container,
      pixelRatio: () => 1,
      log: () => {},
      preferences: new MemoryPreferences(prefs),
    });
    if (options.outboundAllowed ?? true)
      await native.call("com.tessaly.connect/obConns", "paramChanged", Value.bool(true));
    for (const [channel, method, args] of options.before ?? [])
      await native.call(channel, method, args);
  });
  running.push(started);
  await settle();
  const page = within(document.body);
  const call = async (channel: string, method: string, args?: ChannelValue) => {
    await act(async () => {
      await native.call(channel, method, args);
    });
    await settle();
  };
  const key = (k: string) => document.querySelector<HTMLElement>(`[data-key="${k}"]`);
  const tap = async (el: HTMLElement) => {
    await act(async () => {
      fireEvent.click(el);
    });
    await settle();
  };
  const click = async (k: string) => {
    const el = key(k);
    if (!el) throw new Error(`No control ${k}`);
    await tap(el);
  };
  // Escape, as a user leaves the sign-in dialog, while it is shown.
  const leaveSignIn = async () => {
    const dialog = key("signInDialog");
    if (!dialog) return;
    await act(async () => {
      fireEvent.keyDown(dialog, { key: "Escape" });
    });
    await settle();
  };
  const windowEvent = (event: string) => call(ORRIN_WINDOW_MANAGER_CHANNEL, event);
  const sent = (channel: string) =>
    native.sentOn(channel).map((c) => (c.args.kind === "null" ? c.method : [c.method, c.args]));
  // What the test link's "state" answers for a probe (test_driver/test_probes.ts).
  const probe = (k: string) => testProbes(started.engine.messenger).get(k)?.();
  return {
    native,
    prefs,
    container,
    page,
    call,
    key,
    tap,
    click,
    leaveSignIn,
    windowEvent,
    sent,
    started,
    probe,
  };
}

// Lets timers of 0 ms, channel answers and React's work run.
export async function settle(): Promise<void> {
  for (let i = 0; i < 3; i++)
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
      await flush();
    });
}
