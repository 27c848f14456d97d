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
    return DeviceViewModel.fromEntries((key) => r.map.get(key), channel);
  }

  private static fromEntries(
    get: (key: RecordKey) => ChannelValue | undefined,
    channel: MethodChannel,
  ): DeviceViewModel {
    const required = (key: RecordKey): string => {
      const v = get(key);
      if (v === undefined) throw new ChannelValueError(`device record without ${key}`);
      return asText(v);
    };
    const optional = (key: RecordKey): ChannelValue | null => {
      const v = get(key);
      return v === undefined || v.kind === "null" ? null : v;
    };
    const text = (key: RecordKey): string | null => {
      const v = optional(key);
      return v === null ? null : asText(v);
    };
    const epoch = optional("lastSeenEpoch");
    const sessions = optional("activeSessions");
    const notInTeam = optional("notInTeam");
    return new DeviceViewModel(
      channel,
      required("name"),
      required("uuid"),
      required("status"),
      text("lastSeen"),
      epoch === null ? 0n : asBigInteger(epoch),
      text("os") ?? "",
      text("serverVersion") ?? "",
      DeviceThumbnail.fromRecord({ get: (key) => get(key as RecordKey) }),
      readScreenPreview(text("selectedPreview")),
      sessions === null ? 0 : asInteger(sessions),
      notInTeam === null ? false : asBool(notInTeam),
    );
  }

  // A list of device records read straight from a message: each entry's
  // value is decoded only when the model keeps it, and no map is built per
  // record. The same rules as fromMap; the first bad record throws.
  static readList(r: ValueReader, channel: MethodChannel): DeviceViewModel[] {
    const n = r.listHeader();
    const list: DeviceViewModel[] = [];
    const fields = new Array<ChannelValue | undefined>(RECORD_KEYS.length);
    const get = (key: RecordKey) => fields[RECORD_KEY_INDEX[key]];
    for (let i = 0; i < n; i++) {
      fields.fill(undefined);
      const entries = r.mapHeader();
      for (let e = 0; e < entries; e++) {
        const k = r.textIndex(RECORD_KEY_BYTES);
        if (k < 0) r.skip();
        else fields[k] = r.value();
      }
      list.push(DeviceViewModel.fromEntries(get, channel));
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
