import type { AppEngine } from "../app_engine";
import { OutboundSettingsChannels } from "../model/channel_helper";
import { SettingsChannelsModel } from "./settings_channels_model";

// Placeholder of the outbound settings: on its channels; pages and values come later.
export class OutboundSettingsModel extends SettingsChannelsModel {
  constructor(engine: AppEngine) {
    super(engine, OutboundSettingsChannels);
  }
}
