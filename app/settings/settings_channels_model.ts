import type { AppEngine } from "../app_engine";
import { ChannelHelper, type ChannelHelperMember } from "../model/channel_helper";
import { Model } from "../model/model";

// Base of the settings placeholders: a model on its pair of settings channels.
export class SettingsChannelsModel extends Model {
  protected readonly channels: ChannelHelper;

  constructor(engine: AppEngine, member: ChannelHelperMember) {
    super();
    this.channels = new ChannelHelper(engine.messenger, member);
  }
}
