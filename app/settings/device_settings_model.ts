import type { AppEngine } from "../app_engine";
import { ConnSettingsChannels } from "../model/channel_helper";
import { SettingsChannelsModel } from "./settings_channels_model";

// Placeholder of the connection settings: on its channels; pages and values come later.
export class DeviceSettingsModel extends SettingsChannelsModel {
  constructor(engine: AppEngine) {
    super(engine, ConnSettingsChannels);
  }
}
