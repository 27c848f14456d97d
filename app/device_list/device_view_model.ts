import type { ValueReader } from "../engine/channel_codec";
import {
  ChannelValueError,
  Value,
  asBool,
  asText,
  type ChannelValue,
} from "../engine/channel_value";
import type { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";
import { TextEditingController } from "../model/text_editing_controller";
import { RecordEntries, asInteger } from "../utils/channel_args";
import { memberNamed } from "../utils/preference_values";
import { DeviceScreenPreview, DeviceThumbnail, readScreenPreview } from "./device_thumbnail";

export const PRESENCE_STATES = ["online", "connected", "offline", "service", "unknown"] as const;
export type PresenceState = (typeof PRESENCE_STATES)[number];

// A 64-bit count (the native side's 100 ns ticks pass 2^53) of either
// integer kind.
function asBigInteger(value: ChannelValue): bigint {
  return value.kind === "int64" ? value.value : BigInt(asInteger(value));
}

// The entries of a device record this model reads; the others are
// accepted and dropped.
const RECORD_KEYS = [
  "name",
  "uuid",
  "status",
  "lastSeen",
  "lastSeenEpoch",
  "os",
  "serverVersion",
  "width",
  "height",
  "thumbnail",
  "selectedPreview",
  "activeSessions",
  "notInTeam",
] as const;
type RecordKey = (typeof RECORD_KEYS)[number];
const RECORD_KEY_BYTES = RECORD_KEYS.map((k) => new TextEncoder().encode(k));
const RECORD_KEY_INDEX = Object.fromEntries(RECORD_KEYS.map((k, i) => [k, i])) as Record<
  RecordKey,
  number
>;
const K = RECORD_KEY_INDEX;
// The entries that hold texts, read as such.
const TEXT_KEYS = RECORD_KEYS.map((k) =>
  ["name", "uuid", "status", "lastSeen", "os", "serverVersion", "selectedPreview"].includes(k),
);

// An entry of a record: its value, or its text when it was read as one.
type Field = ChannelValue | string | undefined;

const valueOf = (f: Field): ChannelValue | undefined =>
  typeof f === "string" ? Value.string(f) : f;

function required(f: readonly Field[], k: number): string {
  const v = f[k];
  if (typeof v === "string") return v;
  if (v === undefined) throw new ChannelValueError(`device record without ${RECORD_KEYS[k]}`);
  return asText(v);
}

function optional(v: Field): ChannelValue | null {
  return v === undefined || (typeof v !== "string" && v.kind === "null") ? null : valueOf(v)!;
}

function optionalText(v: Field): string | null {
  if (typeof v === "string") return v;
  return v === undefined || v.kind === "null" ? null : asText(v);
}

// One device of the device list, built from the address book's record of
// it. Renaming edits nameController; every change of it renames the stored
// record at once.
export class DeviceViewModel extends Model {
  private controller: TextEditingController | null = null;
  private friendlyName: string;

  private constructor(
    private readonly channel: MethodChannel,
    name: string,
    readonly uuid: string,
    readonly status: string,
    readonly lastSeen: string | null,
    readonly lastSeenEpoch: bigint,
    readonly os: string,
    readonly serverVersion: string,
    readonly thumbnail: DeviceThumbnail | null,
    readonly selectedPreview: DeviceScreenPreview,
    readonly activeSessions: number,
    readonly notInTeam: boolean,
  ) {
    super();
    this.friendlyName = name;
  }

  // Made when a rename first needs it: a list of thousands is built
  // without a controller for each.
  get nameController(): TextEditingController {
    if (!this.controller) {
      this.controller = new TextEditingController(this.friendlyName);
      this.controller.subscribe(() => this.onFriendlyNameChanged());
    }
    return this.controller;
  }

  // A record missing a required entry, or holding one of the wrong kind,
  // throws. "os" and "serverVersion" are left out by the address book for
  // records that never reported them: such a device still lists, with
  // empty texts.
  static fromMap(record: ChannelValue, channel: MethodChannel): DeviceViewModel {
    const r = new RecordEntries(record, "device record");
    return DeviceViewModel.fromFields(
      RECORD_KEYS.map((k) => r.map.get(k)),
      channel,
    );
  }

  // A record's entries by their index in RECORD_KEYS: a value, a text
  // already read from the message, or undefined for a missing one.
  private static fromFields(f: readonly Field[], channel: MethodChannel): DeviceViewModel {
    const epoch = optional(f[K.lastSeenEpoch]);
    const sessions = optional(f[K.activeSessions]);
    const notInTeam = optional(f[K.notInTeam]);
    return new DeviceViewModel(
      channel,
      required(f, K.name),
      required(f, K.uuid),
      required(f, K.status),
      optionalText(f[K.lastSeen]),
      epoch === null ? 0n : asBigInteger(epoch),
      optionalText(f[K.os]) ?? "",
      optionalText(f[K.serverVersion]) ?? "",
      f[K.thumbnail] === undefined
        ? null
        : DeviceThumbnail.fromRecord({
            get: (key) => valueOf(f[RECORD_KEY_INDEX[key as RecordKey]]),
          }),
      readScreenPreview(optionalText(f[K.selectedPreview])),
      sessions === null ? 0 : asInteger(sessions),
      notInTeam === null ? false : asBool(notInTeam),
    );
  }

  // A list of device records read straight from a message: each entry's
  // value is decoded only when the model keeps it, texts without a value
  // object each, and no map is built per record. The same rules as
  // fromMap; the first bad record throws.
  static readList(r: ValueReader, channel: MethodChannel): DeviceViewModel[] {
    const n = r.listHeader();
    const list: DeviceViewModel[] = [];
    const fields = new Array<Field>(RECORD_KEYS.length);
    for (let i = 0; i < n; i++) {
      for (let k = 0; k < fields.length; k++) fields[k] = undefined;
      const entries = r.mapHeader();
      for (let e = 0; e < entries; e++) {
        const k = r.textIndex(RECORD_KEY_BYTES);
        if (k < 0) r.skip();
        else fields[k] = (TEXT_KEYS[k] ? r.textValue() : undefined) ?? r.value();
      }
      list.push(DeviceViewModel.fromFields(fields, channel));
    }
    return list;
  }

  get name(): string {
    return this.friendlyName;
  }

  // A status that names no presence state shows as unknown.
  get presence(): PresenceState {
    return memberNamed(PRESENCE_STATES, this.status) ?? "unknown";
  }

  private onFriendlyNameChanged(): void {
    this.friendlyName = this.nameController.text;
    this.updateSr("FriendlyName", this.friendlyName);
    this.notify();
  }

  // Puts the device into a favourite folder (its one label).
  addToFavorites(labelId: string): void {
    this.updateSr("Labels", labelId);
  }
  removeFromFavorites(): void {
    this.updateSr("Labels", "");
  }

  // Changes one field of the stored record ("FriendlyName", "Labels");
  // nobody waits for the outcome.
  updateSr(field: string, value: string): void {
    this.channel
      .invoke(
        "updateServerRecByUuid",
        Value.list([Value.string(this.uuid), Value.string(field), Value.string(value)]),
      )
      .catch(() => {});
  }
}
