import type { Messenger } from "../engine/messenger";
import { FeatureChannelModel } from "./feature_channel_model";

export const CLIPBOARD_KEYSTROKES_CHANNEL = "com.tessaly.viewer/clipboardKeystrokesCh";

// Typing the local clipboard's text on the remote computer.
export class SendClipboardKeystrokesModel extends FeatureChannelModel {
  constructor(messenger?: Messenger, log?: (...args: unknown[]) => void) {
    super(CLIPBOARD_KEYSTROKES_CHANNEL, "enable", messenger, log);
  }

  sendClipboardKeystrokes(): Promise<void> {
    return this.request("send");
  }
}
