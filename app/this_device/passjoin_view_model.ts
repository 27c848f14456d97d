import { NULL, Value } from "../engine/channel_value";
import { ChannelCallError, MethodChannel } from "../engine/method_channel";
import type { AppEngine } from "../app_engine";
import { EnablePairModel } from "./enable_pair_model";

export const PASSJOIN_CHANNEL = "com.tessaly.viewer/passjoin";
export const PASSJOIN_CB_CHANNEL = "com.tessaly.viewer/passjoinCb";
export const CODE_LENGTH = 9;

// Outbound Passjoin: the nine digits a guest types to reach another
// computer, and whether the setting that allows it is on.
export class PassjoinViewModel extends EnablePairModel {
  private readonly channel: MethodChannel;
  private readonly callback: MethodChannel;
  private codeText = "";
  private hovered = false;
  private canConnect = false;

  constructor(private readonly engine: AppEngine) {
    super();
    this.channel = new MethodChannel(engine.messenger, PASSJOIN_CHANNEL);
    this.callback = new MethodChannel(engine.messenger, PASSJOIN_CB_CHANNEL);
    this.channel.setHandler("outboundEnableChanged", (args) => {
      this.applyEnablePair(args);
      return NULL;
    });
  }

  get code(): string {
    return this.codeText;
  }
  get codeBoxHovered(): boolean {
    return this.hovered;
  }
  get connectEnabled(): boolean {
    return this.canConnect;
  }
  get outboundEnabled(): boolean {
    return this.isEnabled;
  }
  get outboundLockedByPolicy(): boolean {
    return this.isSetByPolicy;
  }

  // Without notification: the panel calls it while it is being built.
  resetButton(): void {
    this.canConnect = false;
  }

  codeBoxIsHovered(hovered: boolean): void {
    this.hovered = hovered;
    this.notify();
  }

  shouldEnableConnectBtn(boxes: readonly string[]): void {
    this.canConnect = boxes.length === CODE_LENGTH && boxes.every((b) => b.length > 0);
    this.notify();
  }

  updateCode(boxes: readonly string[]): void {
    this.codeText = boxes.join("");
    this.notify();
  }

  clearCode(): void {
    this.codeText = "";
    this.resetButton();
    this.notify();
  }

  // Asks the native side to connect with the code; a code of any other
  // length is never sent. A failure is only logged: the boxes were emptied
  // before the answer came.
  async startConnection(): Promise<void> {
    if (this.codeText.length !== CODE_LENGTH) return;
    try {
      await this.callback.invoke("passjoin", Value.string(`[passjoin:${this.codeText}]`));
      this.clearCode();
    } catch (e) {
      // A handler's error reply; a missing handler is an exception of its own.
      if (e instanceof ChannelCallError && e.code !== "notImplemented")
        this.engine.log(`Failed to connect: '${e.message}'.`);
      else this.engine.log("Generic exception thrown when connecting: ", e);
    }
  }
}
