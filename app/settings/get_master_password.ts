import { asText, NULL } from "../engine/channel_value";
import { MethodChannel } from "../engine/method_channel";
import type { AppEngine } from "../app_engine";
import { Model } from "../model/model";

export const MASTER_PASSWORD_CHANNEL = "com.tessaly.connect/orrinMasterPasswordGet";

// Placeholder: keeps the text of the latest master-password request for the
// dialog that comes with the settings screens.
export class GetMasterPassword extends Model {
  private prompt: string | null = null;
  private readonly channel: MethodChannel;

  constructor(engine: AppEngine) {
    super();
    this.channel = new MethodChannel(engine.messenger, MASTER_PASSWORD_CHANNEL, {
      errorText: () => `Unhandled message on channel ${MASTER_PASSWORD_CHANNEL}`,
    });
    this.channel.setHandler("getMasterPassword", (args) => {
      this.prompt = asText(args);
      this.notify();
      return NULL;
    });
  }

  get request(): string | null {
    return this.prompt;
  }
}
