import { NULL, asText } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "./model";

export const ABOUT_DLG_CHANNEL = "com.tessaly.viewer/aboutDlg";

// Title and HTML body of the About dialog, as the native side fills them.
export class AboutDlgModel extends Model {
  private htmlText = "";
  private titleText = "";
  private readonly channel: MethodChannel;

  constructor(messenger: Messenger) {
    super();
    this.channel = new MethodChannel(messenger, ABOUT_DLG_CHANNEL);
    this.channel.setHandler("setHtml", (args) => {
      this.htmlText = asText(args);
      this.notify();
      return NULL;
    });
    this.channel.setHandler("setTitle", (args) => {
      this.titleText = asText(args);
      this.notify();
      return NULL;
    });
  }

  get html(): string {
    return this.htmlText;
  }

  get title(): string {
    return this.titleText;
  }

  override dispose(): void {
    this.channel.dispose();
    super.dispose();
  }
}
