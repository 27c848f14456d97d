// @vitest-environment node
// The device list built from the address book's records against JSON.parse
// of the same records; its sorts against sorting the bare keys; the
// thumbnail conversion against a plain copy of the same bytes, and against
// a word by word copy in script.
import { describe } from "vitest";
import { bench } from "../../tests/bench";
import { AppEngine, MemoryPreferences } from "../../app_engine";
import { encodeMethodCall, encodeSuccessReply } from "../../engine/channel_codec";
import { Value, type ChannelValue } from "../../engine/channel_value";
import type { MessageHandler, Messenger } from "../../engine/messenger";
import { bgraToRgba } from "../device_thumbnail";
import {
  KEEPWAY_FROM_NATIVE_CHANNEL,
  KeepwayModel,
  type ListDisplayOptions,
} from "../keepway_model";

// The address book scales thumbnails to fit 256 x 160.
const THUMB_W = 256;
const THUMB_H = 160;
const OS = ["macOS 14.5", "macOS 13.6", "Windows 11", "Windows Server 2022", "Ubuntu 22.04"];

// A native side that answers every request at once with an empty list.
class Native implements Messenger {
  readonly handlers = new Map<string, MessageHandler>();
  private readonly empty = encodeSuccessReply(Value.list([]));
  async send(): Promise<Uint8Array> {
    return this.empty;
  }
  setMessageHandler(channel: string, handler: MessageHandler | null): void {
    if (handler) this.handlers.set(channel, handler);
  }
}

interface Rec {
  name: string;
  uuid: string;
  host: string;
  status: string;
  activeSessions: number;
  notInTeam: boolean;
  lastSeen: string;
  lastSeenEpoch: number;
  os: string;
  deviceName: string;
  serverVersion: string;
  width?: number;
  height?: number;
  thumbnail?: Uint8Array;
}

function records(n: number, thumbnails: boolean): Rec[] {
  const pixels = new Uint8Array(THUMB_W * THUMB_H * 4);
  for (let i = 0; i < pixels.length; i++) pixels[i] = (i * 7) & 0xff;
  return Array.from({ length: n }, (_, i) => ({
    name: `Device ${String(i).padStart(5, "0")}`,
    uuid: (0x1000 + i).toString(16).padStart(32, "0"),
    host: `host-${i}.example.com`,
    status: ["ONLINE", "OFFLINE", "Unknown"][i % 3]!,
    activeSessions: i % 5,
    notInTeam: i % 7 === 0,
    lastSeen: "6/14/24, 10:32 AM",
    lastSeenEpoch: 133_630_000_000_000_000 + i * 10_000_000,
    os: OS[(i * 7) % OS.length]!,
    deviceName: `device-${i}`,
    serverVersion: `7.${(i * 13) % 12}.${i % 4}`,
    ...(thumbnails ? { width: THUMB_W, height: THUMB_H, thumbnail: pixels } : {}),
  }));
}

function asChannelValue(r: Rec): ChannelValue {
  const s = Value.string;
  const e: [string, ChannelValue][] = [
    ["name", s(r.name)],
    ["uuid", s(r.uuid)],
    ["host", s(r.host)],
    ["status", s(r.status)],
    ["activeSessions", Value.int32(r.activeSessions)],
    ["notInTeam", Value.bool(r.notInTeam)],
    ["lastSeen", s(r.lastSeen)],
    ["lastSeenEpoch", Value.int64(BigInt(r.lastSeenEpoch))],
    ["os", s(r.os)],
    ["deviceName", s(r.deviceName)],
    ["serverVersion", s(r.serverVersion)],
  ];
  if (r.thumbnail) {
    e.push(["width", Value.int32(r.width!)], ["height", Value.int32(r.height!)]);
    e.push(["thumbnail", Value.bytes(r.thumbnail)]);
  }
  return Value.map(e.map(([k, v]) => [s(k), v] as const));
}

// The same records as a JSON service would send them, bytes in Base64.
function asJson(recs: Rec[]): string {
  return JSON.stringify(
    recs.map((r) =>
      r.thumbnail ? { ...r, thumbnail: Buffer.from(r.thumbnail).toString("base64") } : r,
    ),
  );
}

function model(): { model: KeepwayModel; update: MessageHandler } {
  const native = new Native();
  const model = new KeepwayModel(
    new AppEngine({ messenger: native, preferences: new MemoryPreferences(), log: () => {} }),
  );
  return { model, update: native.handlers.get(KEEPWAY_FROM_NATIVE_CHANNEL)! };
}

// 10,000 full-size thumbnails are 1.6 GB of pixels, and their JSON text
// passes the longest string V8 makes: the thumbnails run on fewer records.
for (const [n, thumbnails] of [
  [10_000, false],
  [500, true],
] as const) {
  const recs = records(n, thumbnails);
  const message = encodeMethodCall("updateServerList", Value.list(recs.map(asChannelValue)));
  const json = asJson(recs);
  const { update } = model();
  describe(`${n} records${thumbnails ? ` with ${THUMB_W} x ${THUMB_H} thumbnails` : ""}`, () => {
    bench("JSON.parse (baseline)", () => {
      JSON.parse(json);
    });
    bench("updateServerList into the model", async () => {
      await update(message);
    });
  });
}

describe("sorting 10,000 devices", () => {
  const recs = records(10_000, false);
  const { model: m, update } = model();
  const ready = update(encodeMethodCall("updateServerList", Value.list(recs.map(asChannelValue))));
  const keys: Record<string, string[]> = {
    status: recs.map((r) => r.status),
    os: recs.map((r) => r.os),
    version: recs.map((r) => r.serverVersion),
  };
  for (const column of ["status", "os", "version"] as const) {
    bench(`${column}: bare keys, Array.prototype.sort (baseline)`, () => {
      keys[column]!.slice().sort();
    });
    bench(`${column}: sortDevices`, async () => {
      await ready;
      m.sortDevices(column as ListDisplayOptions, true);
    });
  }
});

describe(`thumbnail of ${THUMB_W} x ${THUMB_H}`, () => {
  const bgra = records(1, true)[0]!.thumbnail!;
  bench("TypedArray.set copy (baseline)", () => {
    new Uint8ClampedArray(bgra.length).set(bgra);
  });
  // What any per-pixel conversion in script must do at least: each word of
  // the picture read and written once. The engine's native copy above is
  // no floor for script code (0.13 of it as well as 1.0 of this).
  bench("word by word copy (baseline)", () => {
    const out = new Uint8ClampedArray(bgra.length);
    const n = bgra.length >> 2;
    const to = new Uint32Array(out.buffer, 0, n);
    const from = new Uint32Array(bgra.buffer, bgra.byteOffset, n);
    for (let i = 0; i < n; i++) to[i] = from[i]!;
  });
  bench("BGRA to RGBA", () => {
    bgraToRgba(bgra);
  });
});
