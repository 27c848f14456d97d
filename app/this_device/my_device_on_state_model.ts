import { MyDeviceBridgeModel } from "./my_device_bridge_model";
import type { MyDeviceOnListener } from "./my_device_model";

// A bridge model whose lists belong to the running server: they are emptied
// when it goes off. No notification of its own: the page reads it again
// when the server's state changes.
export abstract class MyDeviceOnStateModel
  extends MyDeviceBridgeModel
  implements MyDeviceOnListener
{
  private on = false;

  get isMyDeviceOn(): boolean {
    return this.on;
  }

  myDeviceOnStateChanged(isOn: boolean): void {
    this.on = isOn;
    if (!isOn) this.clearOnOff();
  }

  protected abstract clearOnOff(): void;
}
