import { Model } from "../model/model";
import type { MyDeviceOnListener } from "./my_device_model";

// Base of the placeholders that only follow whether this device's server runs.
export class MyDeviceOnStateModel extends Model implements MyDeviceOnListener {
  private on = false;

  get isMyDeviceOn(): boolean {
    return this.on;
  }

  myDeviceOnStateChanged(isOn: boolean): void {
    this.on = isOn;
    this.notify();
  }
}
