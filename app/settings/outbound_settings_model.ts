import type { AppEngine } from "../app_engine";
import { OutboundSettingsChannels } from "../model/channel_helper";
import { SettingsChannelsModel } from "./settings_channels_model";

export type OutboundSettingsCategory = "outProxy";

// Placeholder of the outbound settings: on its channels, with the category
// shown; pages and values come later.
export class OutboundSettingsModel extends SettingsChannelsModel {
  private category: OutboundSettingsCategory | null = null;

  constructor(engine: AppEngine) {
    super(engine, OutboundSettingsChannels);
  }

  get currentCategory(): OutboundSettingsCategory | null {
    return this.category;
  }

  // Completes once the category's configuration is ready (at once until the
  // settings pages load any).
  async setCurrentCategory(category: OutboundSettingsCategory): Promise<void> {
    this.category = category;
    this.notify();
  }
}
