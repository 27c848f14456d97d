import { Value, asBool, type ChannelValue } from "../engine/channel_value";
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

// One device of the device list, built from the address book's record of
// it. Renaming edits nameController; every change of it renames the stored
// record at once.
export class DeviceViewModel extends Model {
  readonly nameController: TextEditingController;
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
    this.nameController = new TextEditingController(name);
    this.nameController.subscribe(() => this.onFriendlyNameChanged());
  }

  // A record missing a required entry, or holding one of the wrong kind,
  // throws. "os" and "serverVersion" are left out by the address book for
  // records that never reported them: such a device still lists, with
  // empty texts.
  static fromMap(record: ChannelValue, channel: MethodChannel): DeviceViewModel {
    const r = new RecordEntries(record, "device record");
    const optional = (key: string): ChannelValue | null => {
      const v = r.map.get(key);
      return v === undefined || v.kind === "null" ? null : v;
    };
    const epoch = optional("lastSeenEpoch");
    const sessions = optional("activeSessions");
    const notInTeam = optional("notInTeam");
    return new DeviceViewModel(
      channel,
      r.text("name"),
      r.text("uuid"),
      r.text("status"),
      r.textOrNull("lastSeen"),
      epoch === null ? 0n : asBigInteger(epoch),
      r.textOrNull("os") ?? "",
      r.textOrNull("serverVersion") ?? "",
      DeviceThumbnail.fromRecord(r.map),
      readScreenPreview(r.textOrNull("selectedPreview")),
      sessions === null ? 0 : asInteger(sessions),
      notInTeam === null ? false : asBool(notInTeam),
    );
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
