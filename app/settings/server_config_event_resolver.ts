import { asText } from "../engine/channel_value";
import type { AppEngine } from "../app_engine";
import { ChannelHelper, MyDeviceBridgeChannels } from "../model/channel_helper";
import type { AppNavigationViewModel } from "../navigation/app_navigation_view_model";
import type { InboundSettingsModel } from "./inbound_settings_model";
import type { SettingsCategory } from "./settings_categories";

// The server's sections: "connections" is its proxy page.
const CATEGORIES: Record<string, SettingsCategory> = {
  security: "authentication",
  connections: "inProxy",
  permissions: "usersAndPerms",
};

// Opens the inbound settings where a configuration event of the local
// server can be resolved.
export class ServerConfigEventResolver {
  private readonly channels: ChannelHelper;

  constructor(
    engine: AppEngine,
    navigation: AppNavigationViewModel,
    inboundSettings: InboundSettingsModel,
  ) {
    this.channels = new ChannelHelper(engine.messenger, MyDeviceBridgeChannels);
    this.channels.setMethodHandler("configEventResolve", (args) => {
      const category = CATEGORIES[asText(args)] ?? "inAdvanced";
      navigation.setCurrentPage("inboundSettings");
      void inboundSettings.setCurrentCategory(category);
    });
  }
}
