// The native side of one window for tests: a fake messenger whose window
// plug-in, start-up and multi-window channels answer as the host does.
import { NULL, Value, type ChannelValue } from "../engine/channel_value";
import { encodeSuccessReply } from "../engine/channel_codec";
import { FakeMessenger } from "../engine/fake_messenger";
import { AppEngine, MemoryPreferences } from "../app_engine";
import { ORRIN_WINDOW_MANAGER_CHANNEL } from "../utils/orrin_window_manager";
import { START_APP_CHANNEL } from "../engine/host_page";
import {
  MULTI_WINDOW_CREATION_CHANNEL,
  MULTI_WINDOW_MANAGER_CHANNEL,
} from "../multi_window/multi_window_manager";
import { WINDOW_EVENTS_CHANNEL } from "../multi_window/desktop_window_model";

export const ok = (value: ChannelValue = NULL) => encodeSuccessReply(value);

export interface WindowState {
  x: number;
  y: number;
  width: number;
  height: number;
}

export function fakeNative(window: WindowState = { x: 10, y: 20, width: 800, height: 600 }) {
  const native = new FakeMessenger();
  native.answerAny(ORRIN_WINDOW_MANAGER_CHANNEL, (method) =>
    method === "getGeometry"
      ? ok(
          Value.map([
            [Value.string("posX"), Value.double(window.x)],
            [Value.string("posY"), Value.double(window.y)],
            [Value.string("width"), Value.double(window.width)],
            [Value.string("height"), Value.double(window.height)],
          ]),
        )
      : ok(Value.bool(true)),
  );
  for (const channel of [
    START_APP_CHANNEL,
    MULTI_WINDOW_MANAGER_CHANNEL,
    MULTI_WINDOW_CREATION_CHANNEL,
    WINDOW_EVENTS_CHANNEL,
  ])
    native.answerAny(channel, () => ok());
  return native;
}

export function testEngine(
  native: FakeMessenger,
  options: { pixelRatio?: number | null; prefs?: Record<string, unknown> } = {},
) {
  const ratio = options.pixelRatio === undefined ? 2 : options.pixelRatio;
  return new AppEngine({
    messenger: native,
    pixelRatio: () => ratio,
    preferences: new MemoryPreferences(options.prefs),
    log: () => {},
  });
}

// What went out on a channel, as method names.
export const methodsOn = (native: FakeMessenger, channel: string) =>
  native.sentOn(channel).map((s) => s.method);

// Lets pending continuations (channel answers and what follows them) run.
export async function flush(turns = 10): Promise<void> {
  for (let i = 0; i < turns; i++) await Promise.resolve();
}
