import { NULL, asBool, asText, type ChannelValue } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";

export const BKZ_CHANNEL = "com.tessaly.viewer/bkz";

// A Beckon session's code window: the code the technician reads out, the
// app's download address and the session's progress, shown while the
// session module says so.
export class BkzModel extends Model {
  private code_: string | null = null;
  private show_ = false;
  private downloadUrl_ = "";
  private statusText_ = "";
  private readonly channel: MethodChannel;

  constructor(
    messenger: Messenger,
    private readonly setClipboardText: (text: string) => Promise<void>,
  ) {
    super();
    this.channel = new MethodChannel(messenger, BKZ_CHANNEL);
    // Each value is read before the change: one of another kind goes back
    // as the call's error with nothing changed and nothing told.
    const on = (method: string, apply: (args: ChannelValue) => void) =>
      this.channel.setHandler(method, (args) => {
        apply(args);
        this.notify();
        return NULL;
      });
    on("displayCode", (args) => (this.code_ = asText(args)));
    on("show", (args) => (this.show_ = asBool(args)));
    on("setDownloadUrl", (args) => (this.downloadUrl_ = asText(args)));
    on("showStatusText", (args) => (this.statusText_ = asText(args)));
    this.channel.setFallbackHandler(() => {
      this.notify();
      return NULL;
    });
  }

  get code(): string | null {
    return this.code_;
  }

  get show(): boolean {
    return this.show_;
  }

  get downloadUrl(): string {
    return this.downloadUrl_;
  }

  get statusText(): string {
    return this.statusText_;
  }

  // Ends the session that waits for its end user.
  disconnect(): void {
    this.channel.invoke("disconnect").catch(() => {});
  }

  // Only on the user's press: the code goes nowhere else.
  copyCode(): Promise<void> {
    return this.code_ ? this.setClipboardText(this.code_) : Promise.resolve();
  }

  override dispose(): void {
    this.channel.dispose();
    super.dispose();
  }
}
