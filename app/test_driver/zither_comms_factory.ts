import { NULL, asBool } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { ZitherCommsDriver } from "./zither_comms_driver";

export const TEST_STATUS_CHANNEL = "com.tessaly.viewer/muiCommsTestChannel";

// Installed in every window at start: the native side says whether test
// features are on, and only then does the driver (and its channel) exist.
export class ZitherCommsFactory {
  private enabled = false;
  private driverInstance: ZitherCommsDriver | null = null;
  private readonly channel: MethodChannel;

  constructor(
    private readonly messenger: Messenger,
    private readonly root: ParentNode,
    private readonly log: (...args: unknown[]) => void,
  ) {
    this.channel = new MethodChannel(messenger, TEST_STATUS_CHANNEL);
    this.channel.setHandler("isTestEnabled", (args) => {
      this.enabled = asBool(args);
      // Once made, the driver stays: switching off only clears the flag.
      if (this.enabled)
        this.driverInstance ??= new ZitherCommsDriver(this.messenger, this.root, this.log);
      return NULL;
    });
  }

  get testMode(): boolean {
    return this.enabled;
  }

  get driver(): ZitherCommsDriver | null {
    return this.driverInstance;
  }
}
