// The native settings bridge as its own tests recorded it
// (testdata/settings_transcripts.json), replayed for the interface's tests:
// each call the page sends must be the recorded bytes.
import { readFileSync } from "node:fs";
import { expect } from "vitest";
import { decodeMethodCall, encodeMethodCall } from "../../engine/channel_codec";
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

function transcript(name: string): Transcript {
  const dir = process.env["QTM_TESTDATA"];
  if (!dir) throw new Error("QTM_TESTDATA is not set (vite.config.ts sets it)");
  const all = JSON.parse(readFileSync(`${dir}/settings_transcripts.json`, "utf8")) as {
    transcripts: Transcript[];
  };
  const t = all.transcripts.find((x) => x.name === name);
  if (!t) throw new Error(`no transcript "${name}"`);
  return t;
}

// The recorded native side: answers each call with the next recorded reply
// once the call's bytes are the recorded ones, then makes the recorded calls
// into the interface.
export function exchanges(name: string) {
  const t = transcript(name);
  const native = new FakeMessenger();
  let next = 0;
  native.answerAny(t.outgoing, (method, args) => {
    const ex = t.exchanges[next];
    if (!ex) throw new Error(`call ${method} beyond the transcript's end`);
    expect(toHex(encodeMethodCall(method, args)), `exchange ${next} (${method})`).toBe(
      ex.call.replace(/\s+/g, ""),
    );
    next++;
    for (const hex of ex.toInterface) {
      const call = decodeMethodCall(fromHex(hex));
      setTimeout(() => void native.call(t.incoming, call.method, call.args), 0);
    }
    return fromHex(ex.reply);
  });
  const allReplayed = () => expect(next, "exchanges replayed").toBe(t.exchanges.length);
  return { native, replayed: () => next, allReplayed };
}

export function replay(name: string) {
  const { native, allReplayed } = exchanges(name);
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
