import type { AppEngine } from "../app_engine";
import { asBool, asList, asText, ChannelValueError, Value } from "../engine/channel_value";
import { ChannelHelper, MyDeviceBridgeChannels } from "../model/channel_helper";
import { HostClipboard } from "../utils/host_clipboard";
import { CountdownController } from "../widget/indicators";
import { EnablePairModel } from "./enable_pair_model";
import { texts, type MyDeviceModel } from "./my_device_model";
import { PassjoinDialogs, type PassjoinDialogView } from "./passjoin_dialogs";

export const CODE_LIFETIME_S = 120;
// How long a code turned off stays ready to be turned on again.
export const CODE_KEEP_MS = 60_000;

// Passjoin offered on this computer: the code the local server issued, its
// countdown, the code kept for a minute after the user turned it off, and
// the guest's request to connect, which only the dialog on screen answers.
export class MyDevicePassjoinModel extends EnablePairModel {
  readonly codeLifetime = CODE_LIFETIME_S;
  private codeText = "";
  private on = false;
  private countdownController: CountdownController | null = null;
  private cacheTimer: ReturnType<typeof setTimeout> | null = null;
  private terms = false;
  // Whether the server offers Passjoin at all; assumed until it says.
  private offered = true;
  private readonly channels: ChannelHelper;
  readonly dialogs: PassjoinDialogView;

  constructor(
    private readonly engine: AppEngine,
    dialogs?: PassjoinDialogView,
  ) {
    super();
    this.dialogs = dialogs ?? new PassjoinDialogs(engine, this);
    this.channels = new ChannelHelper(engine.messenger, MyDeviceBridgeChannels);
    const set = (name: string, handler: (args: Parameters<typeof asText>[0]) => void) =>
      this.channels.setMethodHandler(name, handler);
    set("passjoinGenerated", (args) => this.codeGenerated(asText(args)));
    set("turnPassjoinOff", () => this.turnOff());
    set("passjoinQuery", (args) => {
      const [name, email] = asList(args);
      if (!name || !email) throw new ChannelValueError("Expected a name and an e-mail address");
      // The dialog waits for the user; the server's call is answered now.
      void this.query(asText(name), asText(email));
    });
    set("passjoinQueryCancel", () => this.cancelQuery());
    set("passjoinInboundEnableChanged", (args) => {
      this.applyEnablePair(args);
      if (!this.isEnabled && this.on) this.turnOff();
      this.notify();
    });
    // Repeated with every feature list, also when nothing changed.
    set("passjoinFeatureEnabled", (args) => {
      const offered = asBool(args);
      if (offered === this.offered) return;
      this.offered = offered;
      // A code from a server that no longer offers Passjoin admits nobody.
      if (!offered && this.on) this.turnOff();
      this.notify();
    });
  }

  get code(): string {
    return this.codeText;
  }
  get isOn(): boolean {
    return this.on;
  }
  // Kept for the side bar's marker.
  get isPassjoinOn(): boolean {
    return this.on;
  }
  get inboundEnabled(): boolean {
    return this.isEnabled;
  }
  get inboundLockedByPolicy(): boolean {
    return this.isSetByPolicy;
  }
  get featureOffered(): boolean {
    return this.offered;
  }
  // Inbound Passjoin can be used: the server offers it and the setting allows it.
  get inboundPassjoinEnabled(): boolean {
    return this.offered && this.isEnabled;
  }
  get countdown(): CountdownController | null {
    return this.countdownController;
  }
  get termsAccepted(): boolean {
    return this.terms;
  }

  // "123 - 456 - 789".
  formatedCode(): string {
    const c = this.codeText;
    return `${c.slice(0, 3)} - ${c.slice(3, 6)} - ${c.slice(6)}`;
  }

  // The nine digits, without the separators shown.
  copyCode(): Promise<void> {
    return new HostClipboard(this.engine.messenger).setText(this.codeText);
  }

  acceptQueryConnTerms(accepted: boolean): void {
    this.terms = accepted;
    this.notify();
  }

  // The switch of either page.
  toggleIsOn(myDevice: MyDeviceModel): void {
    const countdownRunning = this.countdownController?.isTicking ?? false;
    const cacheActive = this.cacheTimer !== null;
    if (!this.on && !myDevice.isOn) {
      void this.turnOnDevice(myDevice);
    } else if (this.on) {
      if (countdownRunning) this.keepCode();
      else this.turnOff();
    } else if (cacheActive && countdownRunning) {
      this.clearCacheTimer();
      this.on = true;
      this.notify();
    } else {
      this.generate();
    }
  }

  override dispose(): void {
    this.clearCacheTimer();
    this.countdownController?.dispose();
    this.countdownController = null;
    super.dispose();
  }

  private async turnOnDevice(myDevice: MyDeviceModel): Promise<void> {
    const answer = await this.dialogs.showTurnOn().catch((e: unknown) => {
      this.engine.log("Cannot ask to turn this device on:", e);
      return null;
    });
    if (answer !== "yes") return;
    if (await myDevice.toggleMyDevice()) this.generate();
  }

  private keepCode(): void {
    this.on = false;
    this.clearCacheTimer();
    this.cacheTimer = setTimeout(() => {
      this.cacheTimer = null;
      this.codeText = "";
      this.disposeCountdown();
    }, CODE_KEEP_MS);
    this.notify();
  }

  private generate(): void {
    // A code kept from before must not outlive the one asked for now.
    this.clearCacheTimer();
    this.channels
      .invokeMethod("generatePassjoin")
      .catch((e: unknown) => this.engine.log("generatePassjoin failed:", e));
  }

  private codeGenerated(text: string): void {
    this.codeText = text;
    this.clearCacheTimer();
    this.disposeCountdown();
    if (/^[0-9]+$/.test(text)) {
      const countdown = new CountdownController(CODE_LIFETIME_S * 1000, () => Date.now());
      countdown.subscribe(() => {
        if (countdown === this.countdownController && countdown.value >= 1) this.turnOff();
      });
      this.countdownController = countdown;
      countdown.start();
      this.on = true;
    } else {
      this.on = false;
      void this.dialogs
        .showInfo(texts().passjoin_unable_to_turn_on)
        .catch((e: unknown) => this.engine.log("Cannot show:", e))
        .then(() => {
          // A code that came meanwhile stays.
          if (this.codeText !== text) return;
          this.codeText = "";
          this.on = false;
          this.notify();
        });
    }
    this.notify();
  }

  private turnOff(): void {
    this.codeText = "";
    this.on = false;
    this.clearCacheTimer();
    this.disposeCountdown();
    this.cancelQuery();
  }

  // Closes the dialog of the pending request, if one is on screen, and
  // refuses it: the server holds at most one request.
  private cancelQuery(): void {
    this.dialogs.closeQuery();
    this.sendResponse("no");
    this.notify();
  }

  private async query(name: string, email: string): Promise<void> {
    if (!this.on) {
      this.sendResponse("no");
      this.notify();
      return;
    }
    // The older request is gone: its dialog must not answer the new one.
    this.dialogs.closeQuery();
    this.terms = false;
    this.notify();
    const shown = this.dialogs.showQuery(name, email);
    const result = await shown.result.catch((e: unknown) => {
      this.engine.log("Cannot show the guest's request:", e);
      return "no" as const;
    });
    // A dialog closed from outside (withdrawal, turn-off, a newer request)
    // has no result: whoever closed it answered already.
    if (result !== null) this.sendResponse(result);
  }

  private sendResponse(result: "yes" | "no"): void {
    this.terms = false;
    this.channels
      .invokeMethod("passjoinQueryResponse", Value.string(result === "yes" ? "d" : ""))
      .catch((e: unknown) =>
        this.engine.log(
          `Failed to respond to connection: '${e instanceof Error ? e.message : String(e)}'.`,
        ),
      );
  }

  private clearCacheTimer(): void {
    if (this.cacheTimer !== null) clearTimeout(this.cacheTimer);
    this.cacheTimer = null;
  }

  private disposeCountdown(): void {
    this.countdownController?.dispose();
    this.countdownController = null;
  }
}
