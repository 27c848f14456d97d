import { NULL, asMap, asText, mapGet, Value, type ChannelValue } from "../engine/channel_value";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";
import type { AppEngine } from "../app_engine";

export const SIGN_IN_CHANNEL = "com.tessaly.connect/signInChannel";

export type SignInMode = "none" | "emailPwd";

export interface User {
  readonly name: string;
  readonly email: string;
}

// The signed-in state of the main window. The forms come with the account
// screens; the frame uses the mode and the dialog-shown flag to run its
// start-up dialogue.
export class SignInModel extends Model {
  private signedIn = false;
  private mode: SignInMode = "none";
  private dialogShown = false;
  private currentUser: User | null = null;
  private popover: ReadonlyMap<string, ChannelValue> = new Map();
  private readonly channel: MethodChannel;

  constructor(engine: AppEngine) {
    super();
    this.channel = new MethodChannel(engine.messenger, SIGN_IN_CHANNEL);
    this.channel.setHandler("signInSignedIn", (args) => {
      this.currentUser = userFrom(args);
      this.mode = "none";
      return this.setSignedIn(true);
    });
    this.channel.setHandler("signInSignedOut", () => {
      this.currentUser = null;
      this.mode = "emailPwd";
      return this.setSignedIn(false);
    });
    this.channel.setHandler("updatePopover", (args) => {
      const entries = new Map<string, ChannelValue>();
      for (const [k, v] of asMap(args)) entries.set(asText(k), v);
      this.popover = entries;
      this.notify();
      return NULL;
    });
  }

  get isSignedIn(): boolean {
    return this.signedIn;
  }
  get signInMode(): SignInMode {
    return this.mode;
  }
  get user(): User | null {
    return this.currentUser;
  }
  // The account popover's "show" entry: the signed-in icon's warning badge.
  get showPopoverWarning(): boolean {
    const show = this.popover.get("show");
    return show?.kind === "bool" && show.value;
  }

  // Only the main-window frame sets and clears this.
  get signInDialogShown(): boolean {
    return this.dialogShown;
  }
  set signInDialogShown(shown: boolean) {
    this.dialogShown = shown;
  }

  // Resets the sign-in state and asks for the e-mail and password form.
  start(): void {
    this.mode = "emailPwd";
    this.notify();
  }

  private setSignedIn(on: boolean) {
    this.signedIn = on;
    this.notify();
    return NULL;
  }
}

// The account of "signInSignedIn": a map with "name" and "email", or nothing.
function userFrom(args: ChannelValue): User {
  if (args.kind !== "map") return { name: "", email: "" };
  const text = (key: string) => {
    const v = mapGet(args, Value.string(key));
    return v?.kind === "string" ? v.value : "";
  };
  return { name: text("name"), email: text("email") };
}
