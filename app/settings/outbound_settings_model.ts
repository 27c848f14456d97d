import type { AppEngine } from "../app_engine";
import { OutboundSettingsChannels } from "../model/channel_helper";
import { CategorisedSettingsModel } from "./categorised_settings_model";

// This application's own settings, by category, over the outboundSettings
// pair.
export class OutboundSettingsModel extends CategorisedSettingsModel {
  constructor(engine: AppEngine) {
    super(engine, OutboundSettingsChannels);
  }
}
