import { MyDeviceOnStateModel } from "../devices/my_device_on_state_model";

// Placeholder: follows whether this device's server runs; the events and
// the bell come later.
export class NotificationsModel extends MyDeviceOnStateModel {}
