import { NULL, Value, asBool } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";
import type { MessageBus } from "../model/message_bus";

export const AUDIO_CHANNEL = "com.tessaly.viewer/audioChannel";
export const AUDIO_DIALOG_CHANNEL = "com.tessaly.viewer/audioDialogChannel";

// The server's sound as the native side reports it: whether the connection
// carries audio and whether it is muted; the user mutes and unmutes with
// "mute". The native side asks once whether to hear it ("showAudioDialog").
export class AudioSettingsModel extends Model {
  private enabled = false;
  private mutedNow = false;
  private asking = false;
  private readonly channel: MethodChannel | null = null;
  private readonly dialog: MethodChannel | null = null;

  constructor(
    readonly bus: MessageBus,
    messenger?: Messenger,
    private readonly log: (...args: unknown[]) => void = console.error,
  ) {
    super();
    if (!messenger) return;
    this.channel = new MethodChannel(messenger, AUDIO_CHANNEL);
    this.channel.setHandler("enabled", (args) => {
      this.update(() => (this.enabled = asBool(args)));
      return NULL;
    });
    this.channel.setHandler("muted", (args) => {
      this.update(() => (this.mutedNow = asBool(args)));
      return NULL;
    });
    this.dialog = new MethodChannel(messenger, AUDIO_DIALOG_CHANNEL);
    this.dialog.setHandler("showAudioDialog", () => {
      this.update(() => (this.asking = true));
      return NULL;
    });
  }

  get isEnabled(): boolean {
    return this.enabled;
  }
  get muted(): boolean {
    return this.mutedNow;
  }
  // The question waits for an answer.
  get isAsking(): boolean {
    return this.asking;
  }

  setMuted(mute: boolean): Promise<void> {
    return this.request(mute);
  }

  // The answer to the question: hearing it unmutes (and is kept).
  answer(play: boolean): Promise<void> {
    this.update(() => (this.asking = false));
    return play ? this.request(false) : Promise.resolve();
  }

  private update(change: () => unknown): void {
    const before = [this.enabled, this.mutedNow, this.asking].join();
    change();
    if ([this.enabled, this.mutedNow, this.asking].join() !== before) this.notify();
  }

  private async request(mute: boolean): Promise<void> {
    try {
      await this.channel?.invoke("mute", Value.bool(mute));
    } catch (e) {
      this.log("mute:", e);
    }
  }

  override dispose(): void {
    this.channel?.dispose();
    this.dialog?.dispose();
    super.dispose();
  }
}
