import { asBool, NULL } from "../engine/channel_value";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";
import type { AppEngine } from "../app_engine";

// Whether connections of one direction are allowed, from "paramChanged".
export class ConnsAllowedModel extends Model {
  private allowed = false;
  private readonly channel: MethodChannel;

  constructor(engine: AppEngine, channelName: string) {
    super();
    this.channel = new MethodChannel(engine.messenger, channelName);
    this.channel.setHandler("paramChanged", (args) => {
      const on = asBool(args);
      if (on !== this.allowed) {
        this.allowed = on;
        this.notify();
      }
      return NULL;
    });
  }

  get isAllowed(): boolean {
    return this.allowed;
  }
}
