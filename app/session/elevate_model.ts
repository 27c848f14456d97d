import type { Messenger } from "../engine/messenger";
import { FeatureChannelModel } from "./feature_channel_model";

export const ELEVATE_CHANNEL = "com.tessaly.viewer/elevateChannel";

// Asking the server for elevated permissions, offered while the native side
// says the session can.
export class ElevateModel extends FeatureChannelModel {
  constructor(messenger?: Messenger, log?: (...args: unknown[]) => void) {
    super(ELEVATE_CHANNEL, "enable", messenger, log);
  }

  requestElevate(): Promise<void> {
    return this.request("elevate");
  }
}
