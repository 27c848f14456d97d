import { NULL, Value } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "./model";

export const AB_MODULE_CHANNEL = "com.tessaly.viewer/abModule";

// The main window's focus and close, told to the native address-book
// module; no reply is awaited.
export class AbModuleModel extends Model {
  private readonly channel: MethodChannel;

  constructor(messenger: Messenger) {
    super();
    this.channel = new MethodChannel(messenger, AB_MODULE_CHANNEL);
  }

  focusChanged(focused: boolean): void {
    this.send("focusChanged", Value.bool(focused));
  }

  windowClosed(): void {
    this.send("windowClosed");
  }

  private send(method: string, args = NULL): void {
    this.channel.invoke(method, args).catch(() => {});
  }
}
