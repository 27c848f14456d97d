import type { Messenger } from "../engine/messenger";
import { FeatureChannelModel } from "./feature_channel_model";

export const REBOOT_CHANNEL = "com.tessaly.viewer/rebootChannel";

// Rebooting the remote computer, offered while the native side says so.
export class RebootModel extends FeatureChannelModel {
  constructor(messenger?: Messenger, log?: (...args: unknown[]) => void) {
    super(REBOOT_CHANNEL, "showEnabled", messenger, log);
  }

  requestReboot(): Promise<void> {
    return this.request("reboot");
  }
}
