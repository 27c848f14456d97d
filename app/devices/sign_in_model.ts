import { NULL } from "../engine/channel_value";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";
import type { AppEngine } from "../app_engine";

export const SIGN_IN_CHANNEL = "com.tessaly.connect/signInChannel";

// Placeholder: only the signed-in flag; the sign-in forms come later.
export class SignInModel extends Model {
  private signedIn = false;
  private readonly channel: MethodChannel;

  constructor(engine: AppEngine) {
    super();
    this.channel = new MethodChannel(engine.messenger, SIGN_IN_CHANNEL);
    this.channel.setHandler("signInSignedIn", () => this.setSignedIn(true));
    this.channel.setHandler("signInSignedOut", () => this.setSignedIn(false));
  }

  get isSignedIn(): boolean {
    return this.signedIn;
  }

  private setSignedIn(on: boolean) {
    this.signedIn = on;
    this.notify();
    return NULL;
  }
}
