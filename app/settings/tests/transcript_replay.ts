// The native side as its own tests recorded it (testdata/*_transcripts.json),
// replayed for the interface's tests: each call the page sends must be the
// recorded bytes.
import { readFileSync } from "node:fs";
import { expect } from "vitest";
import { decodeMethodCall, encodeMethodCall, encodeSuccessReply } from "../../engine/channel_codec";
import { NULL } from "../../engine/channel_value";
import { FakeMessenger } from "../../engine/fake_messenger";
import { fromHex, toHex } from "../../engine/tests/channel_vectors";
import { testEngine } from "../../tests/fake_native";
import { OutboundSettingsModel } from "../outbound_settings_model";

interface Exchange {
  call: string;
  reply: string;
  toInterface: string[];
}
interface Transcript {
  name: string;
  incoming: string;
  outgoing: string;
  exchanges: Exchange[];
}

export const SETTINGS_TRANSCRIPTS = "settings_transcripts.json";
export const SERVER_SETTINGS_TRANSCRIPTS = "server_settings_transcripts.json";
export const SERVER_USERS_TRANSCRIPTS = "server_users_transcripts.json";
export const RECORDING_TRANSCRIPTS = "recording_transcripts.json";
export const PRINTING_TRANSCRIPTS = "printing_transcripts.json";
export const MASTER_PASSWORD_TRANSCRIPTS = "master_password_transcripts.json";

function transcript(name: string, file: string): Transcript {
  const dir = process.env["QTM_TESTDATA"];
  if (!dir) throw new Error("QTM_TESTDATA is not set (vite.config.ts sets it)");
  const all = JSON.parse(readFileSync(`${dir}/${file}`, "utf8")) as {
    transcripts: Transcript[];
  };
  const t = all.transcripts.find((x) => x.name === name);
  if (!t) throw new Error(`no transcript "${name}"`);
  return t;
}

// The recorded native side: answers each call with the next recorded reply
// once the call's bytes are the recorded ones, then makes the recorded calls
// into the interface. A call that differs from the next recorded one and that
// `unrecorded` accepts (a model asking again what the recording asked once)
// gets the latest recorded reply to the same method, else null, and makes no
// calls into the interface.
export function exchanges(
  name: string,
  options: { file?: string; unrecorded?: (method: string) => boolean } = {},
) {
  const t = transcript(name, options.file ?? SETTINGS_TRANSCRIPTS);
  const native = new FakeMessenger();
  let next = 0;
  let extra = 0;
  native.answerAny(t.outgoing, (method, args) => {
    const ex = t.exchanges[next];
    const bytes = toHex(encodeMethodCall(method, args));
    if (options.unrecorded?.(method) && (!ex || ex.call.replace(/\s+/g, "") !== bytes)) {
      extra++;
      const earlier = t.exchanges
        .slice(0, next)
        .reverse()
        .find((e) => decodeMethodCall(fromHex(e.call.replace(/\s+/g, ""))).method === method);
      return earlier ? fromHex(earlier.reply) : encodeSuccessReply(NULL);
    }
    if (!ex) throw new Error(`call ${method} beyond the transcript's end`);
    expect(bytes, `exchange ${next} (${method})`).toBe(ex.call.replace(/\s+/g, ""));
    next++;
    // The native side's calls went out before its reply, as on the real
    // channel: the page has them by the time the reply arrives.
    for (const hex of ex.toInterface) {
      const call = decodeMethodCall(fromHex(hex));
      void native.call(t.incoming, call.method, call.args);
    }
    return fromHex(ex.reply);
  });
  const allReplayed = () => expect(next, "exchanges replayed").toBe(t.exchanges.length);
  return { native, replayed: () => next, unrecordedCalls: () => extra, allReplayed };
}

export function replay(name: string, file = SETTINGS_TRANSCRIPTS) {
  const { native, allReplayed } = exchanges(name, { file });
  const model = new OutboundSettingsModel(testEngine(native));
  // Resolves at the model's next change (a reloaded category).
  const reloaded = () =>
    new Promise<void>((resolve) => {
      const stop = model.subscribe(() => {
        stop();
        resolve();
      });
    });
  return { model, reloaded, allReplayed };
}
