import { NULL } from "../engine/channel_value";
import { MethodChannel } from "../engine/method_channel";
import type { AppEngine } from "../app_engine";
import { EnablePairModel } from "./enable_pair_model";

export const PASSJOIN_CHANNEL = "com.tessaly.viewer/passjoin";

// Placeholder: the outbound Passjoin parameter; the page comes later.
export class PassjoinViewModel extends EnablePairModel {
  private readonly channel: MethodChannel;

  constructor(engine: AppEngine) {
    super();
    this.channel = new MethodChannel(engine.messenger, PASSJOIN_CHANNEL);
    this.channel.setHandler("outboundEnableChanged", (args) => {
      this.applyEnablePair(args);
      return NULL;
    });
  }
}
