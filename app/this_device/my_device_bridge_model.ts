import type { AppEngine } from "../app_engine";
import type { ChannelValue } from "../engine/channel_value";
import { ChannelHelper, MyDeviceBridgeChannels } from "../model/channel_helper";
import { Model } from "../model/model";

// A model fed by this device's server over its bridge. A handler that meets
// an argument of the wrong type throws before it changes anything.
export class MyDeviceBridgeModel extends Model {
  protected readonly channels: ChannelHelper;

  constructor(protected readonly engine: AppEngine) {
    super();
    this.channels = new ChannelHelper(engine.messenger, MyDeviceBridgeChannels);
  }

  protected handle(name: string, handler: (args: ChannelValue) => void): void {
    this.channels.setMethodHandler(name, handler);
  }
}
