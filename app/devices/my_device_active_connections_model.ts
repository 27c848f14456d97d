import { MyDeviceOnStateModel } from "./my_device_on_state_model";

// Placeholder: follows whether this device's server runs; its screen comes later.
export class MyDeviceActiveConnectionsModel extends MyDeviceOnStateModel {}
