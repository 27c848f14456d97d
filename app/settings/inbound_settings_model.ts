import type { AppEngine } from "../app_engine";
import { MyDeviceBridgeChannels } from "../model/channel_helper";
import { CategorisedSettingsModel } from "./categorised_settings_model";

// The local server's settings, by category, over the serverUi pair: its
// bridge asks the server for them on "initConfig" and drops them when the
// main window leaves the area.
export class InboundSettingsModel extends CategorisedSettingsModel {
  constructor(engine: AppEngine) {
    super(engine, MyDeviceBridgeChannels);
    // The user cancelled the elevation the settings needed: back to the cards.
    this.channels.setMethodHandler("settingsClosed", async () => {
      await this.setCurrentCategory(null);
      this.notify();
    });
  }

  clearUpdates(): void {
    void this.channels.invokeMethod("clearUpdates");
  }

  protected override async requestExtraData(): Promise<void> {
    if (this.pendingCategory === "inTroubleshooting")
      await this.channels.invokeMethod("requestLogLocation");
  }
}
