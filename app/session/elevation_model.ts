import { NULL, Value } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";

export const ELEVATION_CHANNEL = "com.tessaly.viewer/elevationChannel";

export enum ElevationMessageResult {
  yes = "yes",
  no = "no",
}

// The native side's elevation prompt: "show" in, "elevationResult" out.
export class ElevationChannel {
  private readonly channel: MethodChannel;

  constructor(messenger: Messenger) {
    this.channel = new MethodChannel(messenger, ELEVATION_CHANNEL);
  }

  onShow(handler: () => void): void {
    this.channel.setHandler("show", () => {
      handler();
      return NULL;
    });
  }

  async elevationResult(accepted: boolean, user: string, password: string): Promise<void> {
    await this.channel.invoke(
      "elevationResult",
      Value.list([Value.bool(accepted), Value.string(user), Value.string(password)]),
    );
  }

  dispose(): void {
    this.channel.dispose();
  }
}

// Draws the dialog bound to the model; null when it closed without an answer.
export type ShowElevationBox = (model: ElevationModel) => Promise<ElevationMessageResult | null>;

// What the user types into the elevation dialog. The user name and the
// choice stay for the next prompt; the password goes as soon as it has been
// sent, and a cancelled prompt sends no credentials at all.
export class ElevationModel extends Model {
  private user = "";
  private secret = "";
  private withCreds = false;

  constructor(
    private readonly channel: ElevationChannel | null = null,
    private readonly showBox: ShowElevationBox | null = null,
    private readonly log: (...args: unknown[]) => void = console.error,
  ) {
    super();
    channel?.onShow(() => void this.handleShow());
  }

  get username(): string {
    return this.user;
  }
  get password(): string {
    return this.secret;
  }
  get withCredentials(): boolean {
    return this.withCreds;
  }

  set username(text: string) {
    if (text === this.user) return;
    this.user = text;
    this.notify();
  }
  set password(text: string) {
    if (text === this.secret) return;
    this.secret = text;
    this.notify();
  }

  onCheckboxChanged(): void {
    this.withCreds = !this.withCreds;
    if (!this.withCreds) {
      this.user = "";
      this.secret = "";
    }
    this.notify();
  }

  // One answer per "show", sent once the dialog closes.
  async handleShow(): Promise<void> {
    let result: ElevationMessageResult | null = null;
    try {
      if (!this.showBox) throw new Error("no dialog to show");
      result = await this.showBox(this);
    } catch (e) {
      // The native request must still end: it is answered as cancelled.
      this.log("Elevation dialog:", e);
    }
    await this.answer(result === ElevationMessageResult.yes);
  }

  private async answer(accepted: boolean): Promise<void> {
    const user = accepted && this.withCreds ? this.user : "";
    const password = accepted && this.withCreds ? this.secret : "";
    this.secret = "";
    this.notify();
    try {
      await this.channel?.elevationResult(accepted, user, password);
    } catch (e) {
      // The error names the method only, never the arguments.
      this.log("elevationResult:", e);
    }
  }

  override dispose(): void {
    this.secret = "";
    this.channel?.dispose();
    super.dispose();
  }
}
