import { asText, Value } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";

export const CLIPBOARD_CHANNEL = "com.tessaly.viewer/clipboard";

// Plain text on the desktop's clipboard through the host, which owns it for
// the whole process: the web view's own clipboard reads need a gesture.
export class HostClipboard {
  private readonly channel: MethodChannel;

  constructor(messenger: Messenger) {
    this.channel = new MethodChannel(messenger, CLIPBOARD_CHANNEL);
  }

  async setText(text: string): Promise<void> {
    await this.channel.invoke("setText", Value.map([[Value.string("text"), Value.string(text)]]));
  }

  // None when the clipboard holds no text.
  async getText(): Promise<string | null> {
    const text = await this.channel.invoke("getText");
    return text.kind === "null" ? null : asText(text);
  }
}
