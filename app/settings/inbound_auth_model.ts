import type { AppEngine } from "../app_engine";
import { MyDeviceBridgeChannels } from "../model/channel_helper";
import { SettingsChannelsModel } from "./settings_channels_model";

// Placeholder of the inbound authentication settings: on its channels; pages and values come later.
export class InboundAuthModel extends SettingsChannelsModel {
  constructor(engine: AppEngine) {
    super(engine, MyDeviceBridgeChannels);
  }
}
