import { NULL, Value, asMap } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";
import { asInteger } from "../utils/channel_args";

export const REQUEST_THUMBNAILS_CHANNEL = "com.tessaly.viewer/requestThumbnailsCh";
export const UPDATE_THUMBNAILS_CHANNEL = "com.tessaly.viewer/updateThumbnailsCh";
export const THUMBNAIL_SIZE = { width: 90, height: 48 } as const;

// The live pictures of the remote monitors, as textures of the native side
// keyed by monitor index (-1: all monitors).
export class MonitorSelectThumbnailsModel extends Model {
  private map: ReadonlyMap<number, bigint> = new Map();
  private readonly request: MethodChannel;
  private readonly updates: MethodChannel;

  constructor(
    messenger: Messenger,
    private readonly log: (...args: unknown[]) => void = console.error,
  ) {
    super();
    this.request = new MethodChannel(messenger, REQUEST_THUMBNAILS_CHANNEL);
    this.updates = new MethodChannel(messenger, UPDATE_THUMBNAILS_CHANNEL);
    this.updates.setHandler("updateThumbnails", (args) => {
      const next = new Map<number, bigint>();
      for (const [k, v] of asMap(args)) next.set(asInteger(k), BigInt(asInteger(v)));
      this.map = next;
      this.notify();
      return NULL;
    });
  }

  get thumbnails(): ReadonlyMap<number, bigint> {
    return this.map;
  }

  // The old pictures go at once: their textures may be gone on the native side.
  requestThumbnails(): void {
    this.map = new Map();
    this.request
      .invoke(
        "requestThumbnails",
        Value.list([Value.double(THUMBNAIL_SIZE.width), Value.double(THUMBNAIL_SIZE.height)]),
      )
      .catch((e) => this.log("requestThumbnails:", e));
  }

  override dispose(): void {
    this.updates.dispose();
    super.dispose();
  }
}
