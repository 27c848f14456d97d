import { Value, mapGet, type ChannelValue } from "../engine/channel_value";
import { ChannelHelper, MyDeviceBridgeChannels } from "../model/channel_helper";
import { Model } from "../model/model";
import type { AppEngine } from "../app_engine";
import { Localization } from "../l10n/app_localizations";
import { appLocalizationsEn } from "../l10n/app_localizations_en";
import { DesktopNavigator } from "../popup/message_dialog";

// Told when this device's server is turned on or off.
export interface MyDeviceOnListener {
  myDeviceOnStateChanged(isOn: boolean): void;
}

export const texts = () => Localization.current ?? appLocalizationsEn;

// Why a start failed, from "failedToStart"'s map ({reason, ...}), in the
// user's words; "" when it says nothing we know.
export function startFailureReason(why: ChannelValue): string {
  if (why.kind !== "map") return "";
  const text = (key: string) => {
    const v = mapGet(why, Value.string(key));
    return v?.kind === "string" ? v.value : "";
  };
  switch (text("reason")) {
    case "notInstalled":
      return texts().my_device_server_not_installed(text("program"), text("folder"));
    case "elevationRefused":
      return texts().my_device_elevation_refused(text("detail"));
    default:
      return "";
  }
}

// Whether this computer's own server runs, as its bridge reports it: off,
// starting, on or stopping. A start or stop is a request; its outcome comes
// back later as its own call.
export class MyDeviceModel extends Model {
  // Told in order, before the toggle completes and before the screens.
  readonly myDeviceOnListeners: MyDeviceOnListener[] = [];
  private on = false;
  private starting = false;
  private stopping = false;
  private pendingToggle: ((isOn: boolean) => void) | null = null;
  private readonly channels: ChannelHelper;
  private readonly navigator: DesktopNavigator;

  constructor(private readonly engine: AppEngine) {
    super();
    this.navigator = new DesktopNavigator(engine);
    this.channels = new ChannelHelper(engine.messenger, MyDeviceBridgeChannels);
    const set = (name: string, handler: (args: ChannelValue) => void) =>
      this.channels.setMethodHandler(name, handler);
    set("started", () => this.outcome({ isOn: true, starting: false }));
    set("stopped", () => this.outcome({ isOn: false, stopping: false }));
    set("serverConnectionFailed", () => this.outcome({ isOn: false, stopping: false }));
    // The dispatcher answers before the box is closed.
    set(
      "failedToStart",
      (why) => void this.failed({ starting: false }, "my_device_failed_to_start", why),
    );
    set("failedToStop", () => void this.failed({ stopping: false }, "my_device_failed_to_stop"));
  }

  get isOn(): boolean {
    return this.on;
  }
  get isStarting(): boolean {
    return this.starting;
  }
  get isStopping(): boolean {
    return this.stopping;
  }
  // Kept for the screens that only ask whether the server runs.
  get isRunning(): boolean {
    return this.on;
  }

  // Starts the server when off, else stops it once the user confirms;
  // completes with isOn when the outcome arrives. An earlier toggle still
  // waiting is dropped unanswered.
  toggleMyDevice(): Promise<boolean> {
    const result = new Promise<boolean>((resolve) => (this.pendingToggle = resolve));
    if (this.on) void this.stop();
    else this.start();
    return result;
  }

  resetServices(): void {
    this.invoke("resetServices");
  }

  override dispose(): void {
    this.myDeviceOnListeners.length = 0;
    super.dispose();
  }

  private start(): void {
    this.starting = true;
    this.notify();
    this.invoke("start");
  }

  private async stop(): Promise<void> {
    const answer = await this.navigator
      .showMessageBox(texts().my_device_stop_warning, "question")
      .catch((e: unknown) => {
        this.engine.log("Cannot ask before stopping the server:", e);
        return null;
      });
    if (answer !== "yes") return;
    this.stopping = true;
    this.notify();
    this.invoke("stop");
  }

  private outcome(change: { isOn: boolean; starting?: false; stopping?: false }): void {
    if (change.starting === false) this.starting = false;
    if (change.stopping === false) this.stopping = false;
    this.on = change.isOn;
    this.tellListeners();
    this.completeToggle();
    this.notify();
  }

  private async failed(
    change: { starting?: false; stopping?: false },
    text: "my_device_failed_to_start" | "my_device_failed_to_stop",
    why: ChannelValue = Value.null(),
  ): Promise<void> {
    if (change.starting === false) this.starting = false;
    if (change.stopping === false) this.stopping = false;
    this.completeToggle();
    const reason = startFailureReason(why);
    const message = reason ? `${texts()[text]}\n\n${reason}` : texts()[text];
    await this.navigator.showMessageBox(message, "error").catch((e: unknown) => {
      this.engine.log("Cannot show:", message, e);
    });
    this.notify();
  }

  private tellListeners(): void {
    const listeners = this.myDeviceOnListeners;
    const count = listeners.length;
    for (let i = 0; i < count; i++) {
      if (listeners.length !== count)
        throw new Error("The listeners of this device changed while they were told");
      listeners[i]!.myDeviceOnStateChanged(this.on);
    }
    if (listeners.length !== count)
      throw new Error("The listeners of this device changed while they were told");
  }

  private completeToggle(): void {
    const complete = this.pendingToggle;
    this.pendingToggle = null;
    complete?.(this.on);
  }

  private invoke(method: string): void {
    // The outcome comes as its own call; a failed request is only logged.
    this.channels.invokeMethod(method).catch((e: unknown) => this.engine.log(method, "failed:", e));
  }
}
