import { NULL } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";
import { asInteger } from "../utils/channel_args";

export const BUMP_SCROLL_SPEED_CHANNEL = "com.tessaly.viewer/bumpScrollSpeed";
export const DEFAULT_BUMP_SCROLL_SPEED = 10;

// The bump-scroll speed setting, as the native side delivers it.
export class BumpScrollSpeedModel extends Model {
  private value = DEFAULT_BUMP_SCROLL_SPEED;
  private readonly channel: MethodChannel | null = null;

  constructor(messenger?: Messenger) {
    super();
    if (!messenger) return;
    this.channel = new MethodChannel(messenger, BUMP_SCROLL_SPEED_CHANNEL, {
      errorText: (method) =>
        `Unhandled function ${method} on channel: ${BUMP_SCROLL_SPEED_CHANNEL}`,
    });
    this.channel.setHandler("updateParam", (args) => {
      this.value = asInteger(args);
      this.notify();
      return NULL;
    });
  }

  get speed(): number {
    return this.value;
  }

  override dispose(): void {
    this.channel?.dispose();
    super.dispose();
  }
}
