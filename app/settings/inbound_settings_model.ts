import type { AppEngine } from "../app_engine";
import { MyDeviceBridgeChannels } from "../model/channel_helper";
import { SettingsChannelsModel } from "./settings_channels_model";

export type InboundSettingsCategory =
  "authentication" | "proxy" | "usersAndPermissions" | "advanced";

// Placeholder of the inbound settings: on its channels, with the category
// shown; pages and values come later.
export class InboundSettingsModel extends SettingsChannelsModel {
  private category: InboundSettingsCategory | null = null;

  constructor(engine: AppEngine) {
    super(engine, MyDeviceBridgeChannels);
  }

  get currentCategory(): InboundSettingsCategory | null {
    return this.category;
  }

  setCurrentCategory(category: InboundSettingsCategory): void {
    this.category = category;
    this.notify();
  }
}
