import { Value } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";

export const URL_OPENER_CHANNEL = "com.tessaly.viewer/url_opener";

// Opens web addresses in the user's browser through the URL opener plug-in.
export class UrlLauncher {
  private readonly channel: MethodChannel;

  constructor(messenger: Messenger) {
    this.channel = new MethodChannel(messenger, URL_OPENER_CHANNEL);
  }

  // Whether the address was handed to the browser.
  open(url: string): Promise<boolean> {
    return this.launch(url).then(
      () => true,
      () => false,
    );
  }

  async launch(url: string): Promise<void> {
    const opened = await this.channel
      .invoke("open", Value.map([[Value.string("url"), Value.string(url)]]))
      .catch(() => null);
    if (opened?.kind !== "bool" || !opened.value) throw new Error(`Could not launch ${url}`);
  }
}
