import {
  ChannelValueError,
  NULL,
  Value,
  asMap,
  asText,
  mapGet,
  type ChannelValue,
} from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import type { MyDeviceOnListener } from "../this_device/my_device_model";
import { asInteger } from "../utils/channel_args";
import { ChannelHelper, MyDeviceBridgeChannels } from "./channel_helper";
import { Model } from "./model";

// Wire values 0, 1, 2, in this order.
export const Severities = ["info", "warn", "error"] as const;
export type Severity = (typeof Severities)[number];
export type Recovery = "none" | "code" | "online" | "update";

export interface Event {
  readonly title: string;
  readonly desc: string;
  readonly severity: Severity;
  readonly recovery: Recovery;
  readonly solution: string | null;
  readonly resolve: () => void;
}

export function recoveryOf(wire: number): Recovery {
  if (wire === 0) return "none";
  if (wire === 4) return "online";
  if (wire === 5) return "update";
  return "code";
}

// The local server's status events, shown by the bell and on My Device.
export class NotificationsModel extends Model implements MyDeviceOnListener {
  private eventMap = new Map<string, Event>();
  private highest: Severity = "info";
  private readonly channels: ChannelHelper;

  constructor(messenger: Messenger) {
    super();
    this.channels = new ChannelHelper(messenger, MyDeviceBridgeChannels);
    this.channels.setMethodHandler("updateEvents", (args) => this.updateMyDeviceEvents(args));
  }

  get events(): readonly Event[] {
    return [...this.eventMap.values()];
  }
  get myDeviceEvents(): readonly Event[] {
    return this.events;
  }
  // null while there is no event.
  get highestSeverity(): Severity | null {
    return this.eventMap.size === 0 ? null : this.highest;
  }

  myDeviceOnStateChanged(isOn: boolean): void {
    if (isOn) return;
    this.eventMap = new Map();
    this.updateHighestSeverity();
    this.notify();
  }

  // The whole message is checked before anything is replaced: a malformed
  // entry fails the call and leaves the list as it was.
  private updateMyDeviceEvents(args: ChannelValue): void {
    const next = new Map<string, Event>();
    for (const [key, inner] of asMap(args)) {
      const id = asText(key);
      next.set(id, this.eventFrom(id, inner));
    }
    this.eventMap = next;
    this.updateHighestSeverity();
    this.notify();
  }

  private eventFrom(id: string, inner: ChannelValue): Event {
    const field = (name: string) => {
      const v = mapGet(inner, Value.string(name));
      if (v === undefined) throw new ChannelValueError(`Event ${id} has no ${name}`);
      return v;
    };
    asText(field("id"));
    const severity = Severities[asInteger(field("severity"))];
    if (!severity) throw new ChannelValueError(`Event ${id} has an unknown severity`);
    const solution = mapGet(inner, Value.string("solution")) ?? NULL;
    return {
      title: asText(field("title")),
      desc: asText(field("desc")),
      severity,
      recovery: recoveryOf(asInteger(field("recovery"))),
      solution: solution.kind === "null" ? null : asText(solution),
      resolve: () => void this.resolveServerEvent(id),
    };
  }

  private updateHighestSeverity(): void {
    let highest: Severity = "info";
    for (const e of this.eventMap.values()) {
      if (Severities.indexOf(e.severity) > Severities.indexOf(highest)) highest = e.severity;
      if (highest === "error") break;
    }
    this.highest = highest;
  }

  private async resolveServerEvent(id: string): Promise<void> {
    await this.channels.invokeMethod("resolveEvent", Value.string(id)).catch(() => {});
  }
}
