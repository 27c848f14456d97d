import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";

export const SEND_KEY_COMBO_CHANNEL = "com.tessaly.viewer/sendKeyCombo";

// Ctrl+Alt+Del for the server: a local keyboard cannot send it.
export class KeyComboModel {
  private readonly channel: MethodChannel;

  constructor(
    messenger: Messenger,
    private readonly log: (...args: unknown[]) => void = console.error,
  ) {
    this.channel = new MethodChannel(messenger, SEND_KEY_COMBO_CHANNEL);
  }

  async invokeSendKeyCombo(): Promise<void> {
    try {
      await this.channel.invoke("sendKeyCombo");
    } catch (e) {
      this.log("sendKeyCombo:", e);
    }
  }
}
