// The native end of this device's bridge for tests and the test page, written from what the
// application's local server control promises on "serverUi"/"serverUiCb":
// requests are answered with null at once, and their outcome comes later as
// a call of its own.
import { asList, asText, NULL, Value, type ChannelValue } from "../engine/channel_value";
import { encodeSuccessReply } from "../engine/channel_codec";
import type { FakeMessenger } from "../engine/fake_messenger";
import { dialogStackOf, type DialogStack } from "../popup/dialog_host";
import type { AppEngine } from "../app_engine";

const ok = () => encodeSuccessReply(NULL);

export const SERVER_UI = "com.tessaly.connect/serverUi";
export const SERVER_UI_CB = "com.tessaly.connect/serverUiCb";

export interface Conn {
  userType: string;
  peerDisplayAddr: string;
  permissions: string;
  peerAddr: string;
  localAddr: string;
}

export const connMap = (c: Conn): ChannelValue =>
  Value.map(Object.entries(c).map(([k, v]) => [Value.string(k), Value.string(v)] as const));

export class FakeServerBridge {
  // Told of each answer to a guest.
  onResponse: (answer: string) => void = () => {};
  // What "start" and "stop" lead to.
  startSucceeds = true;
  stopSucceeds = true;
  // The codes "generatePassjoin" hands out, in turn; a text that is not
  // all digits is the server's refusal.
  codes: string[] = ["123456789", "987654321", "555000111"];
  // The answers to guest requests, in order.
  readonly responses: string[] = [];
  private outcomes: Promise<unknown> = Promise.resolve();

  constructor(readonly native: FakeMessenger) {
    const later = (method: string, args: ChannelValue = NULL) => {
      this.outcomes = this.outcomes.then(() => native.call(SERVER_UI, method, args));
    };
    native.answer(SERVER_UI_CB, "start", () => {
      later(this.startSucceeds ? "started" : "failedToStart");
      return ok();
    });
    native.answer(SERVER_UI_CB, "stop", () => {
      later(this.stopSucceeds ? "stopped" : "failedToStop");
      return ok();
    });
    native.answer(SERVER_UI_CB, "resetServices", () => ok());
    native.answer(SERVER_UI_CB, "disconnect", () => ok());
    native.answer(SERVER_UI_CB, "generatePassjoin", () => {
      later("passjoinGenerated", Value.string(this.codes.shift() ?? "no code"));
      return ok();
    });
    native.answer(SERVER_UI_CB, "passjoinQueryResponse", (args) => {
      this.responses.push(asText(args));
      this.onResponse(asText(args));
      return ok();
    });
  }

  // Until every outcome sent so far has been handled.
  settled(): Promise<unknown> {
    return this.outcomes;
  }

  call(method: string, args: ChannelValue = NULL) {
    return this.native.call(SERVER_UI, method, args);
  }

  requests(): string[] {
    return this.native.sentOn(SERVER_UI_CB).map((s) => s.method);
  }

  disconnectArgs(): string[][] {
    return this.native
      .sentOn(SERVER_UI_CB)
      .filter((s) => s.method === "disconnect")
      .map((s) => asList(s.args).map(asText));
  }
}

// The main window's dialogs, hosted as if its view were built.
export function hostedDialogs(engine: AppEngine): DialogStack {
  const stack = dialogStackOf(engine.desktopNavigatorKey);
  stack.attach();
  return stack;
}
