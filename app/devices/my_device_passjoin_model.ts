import type { AppEngine } from "../app_engine";
import { ChannelHelper, MyDeviceBridgeChannels } from "../model/channel_helper";
import { EnablePairModel } from "./enable_pair_model";

// Placeholder: the inbound Passjoin parameter; the rest comes with its page.
export class MyDevicePassjoinModel extends EnablePairModel {
  private readonly channels: ChannelHelper;
  // Whether this device takes Passjoin connections; its message comes with the page.
  private passjoinOn = false;

  constructor(engine: AppEngine) {
    super();
    this.channels = new ChannelHelper(engine.messenger, MyDeviceBridgeChannels);
    this.channels.setMethodHandler("passjoinInboundEnableChanged", (args) =>
      this.applyEnablePair(args),
    );
  }

  get isPassjoinOn(): boolean {
    return this.passjoinOn;
  }
}
