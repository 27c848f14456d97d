import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";
import type { AppEngine } from "../app_engine";

export const PORTAL_CHANNEL = "com.tessaly.viewer/portalUri";

// Placeholder: asks the native side to open pages of the web portal.
export class PortalModel extends Model {
  private readonly channel: MethodChannel;

  constructor(engine: AppEngine) {
    super();
    this.channel = new MethodChannel(engine.messenger, PORTAL_CHANNEL);
  }

  openPortal = () => this.open("openPortal");
  openSecurity = () => this.open("openSecurity");
  openPeople = () => this.open("openPeople");

  private async open(method: string): Promise<void> {
    await this.channel.invoke(method);
  }
}
