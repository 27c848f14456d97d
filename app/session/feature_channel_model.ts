import { NULL, asBool, type ChannelValue } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";

// A feature that the native side switches on and off with one boolean call
// on the feature's channel, and that the user asks for with methods without
// argument on the same channel.
export class FeatureChannelModel extends Model {
  private enabled = false;
  private readonly channel: MethodChannel | null = null;

  constructor(
    channelName: string,
    enableMethod: string,
    messenger?: Messenger,
    protected readonly log: (...args: unknown[]) => void = console.error,
  ) {
    super();
    if (!messenger) return;
    this.channel = new MethodChannel(messenger, channelName);
    this.channel.setHandler(enableMethod, (args) => {
      const on = asBool(args);
      if (on !== this.enabled) {
        this.enabled = on;
        this.notify();
      }
      return NULL;
    });
  }

  get isEnabled(): boolean {
    return this.enabled;
  }

  // The answer is not used; a failure is only logged.
  protected async request(method: string, args: ChannelValue = NULL): Promise<void> {
    try {
      await this.channel?.invoke(method, args);
    } catch (e) {
      this.log(`${method}:`, e);
    }
  }

  override dispose(): void {
    this.channel?.dispose();
    super.dispose();
  }
}
