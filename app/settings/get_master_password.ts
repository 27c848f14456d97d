import { NULL, Value, asBool, asText, mapGet } from "../engine/channel_value";
import { MethodChannel } from "../engine/method_channel";
import type { AppEngine } from "../app_engine";
import { Model } from "../model/model";
import type { MasterPasswordResult } from "./outbound_settings_model";

export const MASTER_PASSWORD_CHANNEL = "com.tessaly.connect/orrinMasterPasswordGet";
export const MASTER_PASSWORD_CB_CHANNEL = "com.tessaly.connect/orrinMasterPasswordGetCb";

// The native side's requests for the master password: each one is shown
// in the enter dialog (MasterPasswordPrompt), whose answer goes back as
// "masterPasswordRes". The typed password is never kept here.
export class GetMasterPassword extends Model {
  private prompt: string | null = null;
  private requests = 0;
  private readonly channel: MethodChannel;
  private readonly answers: MethodChannel;

  constructor(engine: AppEngine) {
    super();
    this.channel = new MethodChannel(engine.messenger, MASTER_PASSWORD_CHANNEL, {
      errorText: () => `Unhandled message on channel ${MASTER_PASSWORD_CHANNEL}`,
    });
    this.answers = new MethodChannel(engine.messenger, MASTER_PASSWORD_CB_CHANNEL);
    this.channel.setHandler("getMasterPassword", (args) => {
      this.prompt = asText(args);
      this.requests++;
      this.notify();
      return NULL;
    });
  }

  // The open request's prompt; null when none is open.
  get request(): string | null {
    return this.prompt;
  }

  // Counts the requests, so that each shows its own dialog.
  get requestNumber(): number {
    return this.requests;
  }

  // The typed password, or null for a cancel. A wrong password keeps the
  // request open.
  async result(password: string | null): Promise<MasterPasswordResult> {
    const reply = await this.answers.invoke(
      "masterPasswordRes",
      password === null ? NULL : Value.string(password),
    );
    const success = mapGet(reply, Value.string("success"));
    const error = mapGet(reply, Value.string("error"));
    const answer = {
      success: success !== undefined && asBool(success),
      error: error === undefined || error.kind !== "string" ? "" : asText(error),
    };
    if (answer.success || password === null) {
      this.prompt = null;
      this.notify();
    }
    return answer;
  }

  override dispose(): void {
    this.channel.dispose();
    this.answers.dispose();
    super.dispose();
  }
}
