import { NULL, asBool, asList } from "../engine/channel_value";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";
import type { AppEngine } from "../app_engine";

export const PORTAL_CHANNEL = "com.tessaly.viewer/portalUri";

// Opens pages of the cloud portal in the browser through the native side,
// which picks each page's address. Its notifications (the account's teams
// changed) make the screens rebuild their portal links.
export class PortalModel extends Model {
  private readonly channel: MethodChannel;

  constructor(engine: AppEngine) {
    super();
    this.channel = new MethodChannel(engine.messenger, PORTAL_CHANNEL);
    this.channel.setHandler("teamsChanged", (args) => {
      const items = asList(args);
      if (items.length !== 2) throw new Error("teamsChanged needs two flags");
      items.forEach(asBool);
      this.notify();
      return NULL;
    });
  }

  // Nothing waits for these: a failure of the native side goes unnoticed.
  openPortal = () => this.open("openPortal");
  openProfile = () => this.open("openProfile");
  openPeople = () => this.open("openPeople");
  openSecurity = () => this.open("openSecurity");
  openStatus = () => this.open("openStatus");
  openHelpConnecting = () => this.open("openHelpConnecting");
  openTechSupport = () => this.open("openTechSupport");
  signUp = () => this.open("signUp");

  override dispose(): void {
    this.channel.dispose();
    super.dispose();
  }

  private open(method: string): Promise<void> {
    return this.channel.invoke(method).then(
      () => {},
      () => {},
    );
  }
}
