import { asText } from "../engine/channel_value";
import type { AppEngine } from "../app_engine";
import { ChannelHelper, MyDeviceBridgeChannels } from "../model/channel_helper";
import type { AppNavigationViewModel } from "../navigation/app_navigation_view_model";
import type { InboundSettingsCategory, InboundSettingsModel } from "./inbound_settings_model";

const CATEGORIES: Record<string, InboundSettingsCategory> = {
  security: "authentication",
  connections: "proxy",
  permissions: "usersAndPermissions",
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
      const category = CATEGORIES[asText(args)] ?? "advanced";
      navigation.setCurrentPage("inboundSettings");
      inboundSettings.setCurrentCategory(category);
    });
  }
}
