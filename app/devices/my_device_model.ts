import { ChannelHelper, MyDeviceBridgeChannels } from "../model/channel_helper";
import { Model } from "../model/model";
import type { AppEngine } from "../app_engine";

// Told when this device's server is turned on or off.
export interface MyDeviceOnListener {
  myDeviceOnStateChanged(isOn: boolean): void;
}

// Placeholder of this device's model: the running state of the local
// server and the listeners told of it; the rest comes with its screens.
export class MyDeviceModel extends Model {
  readonly myDeviceOnListeners: MyDeviceOnListener[] = [];
  private running = false;
  private readonly channels: ChannelHelper;

  constructor(engine: AppEngine) {
    super();
    this.channels = new ChannelHelper(engine.messenger, MyDeviceBridgeChannels);
    this.channels.setMethodHandler("started", () => this.setRunning(true));
    this.channels.setMethodHandler("stopped", () => this.setRunning(false));
  }

  get isRunning(): boolean {
    return this.running;
  }

  private setRunning(on: boolean): void {
    if (on === this.running) return;
    this.running = on;
    for (const listener of [...this.myDeviceOnListeners]) listener.myDeviceOnStateChanged(on);
    this.notify();
  }
}
