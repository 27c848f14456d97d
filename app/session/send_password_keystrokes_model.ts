import type { Messenger } from "../engine/messenger";
import { FeatureChannelModel } from "./feature_channel_model";

export const PASSWD_KEYSTROKES_CHANNEL = "com.tessaly.viewer/passwdKeystrokesCh";

// Typing the session's password on the remote computer; the password stays
// on the native side.
export class SendPasswordKeystrokesModel extends FeatureChannelModel {
  constructor(messenger?: Messenger, log?: (...args: unknown[]) => void) {
    super(PASSWD_KEYSTROKES_CHANNEL, "enable", messenger, log);
  }

  sendPasswordKeystrokes(): Promise<void> {
    return this.request("send");
  }
}
