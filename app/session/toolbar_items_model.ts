import { NULL, Value, asBool, asList, asText } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";

export const TOOLBAR_ITEMS_CHANNEL = "com.tessaly.viewer/toolbarItems";

export interface ToolbarItem {
  label: string;
  enabled: boolean;
  action: string;
}

// The items native modules add to the session's toolbar (floor control's
// "Take control"), shown in the pinned toolbar's menu; a choice goes back
// by the item's action identifier.
export class ToolbarItemsModel extends Model {
  private list: readonly ToolbarItem[] = [];
  private readonly channel: MethodChannel | null = null;

  constructor(
    messenger?: Messenger,
    private readonly log: (...args: unknown[]) => void = console.error,
  ) {
    super();
    if (!messenger) return;
    this.channel = new MethodChannel(messenger, TOOLBAR_ITEMS_CHANNEL);
    this.channel.setHandler("setItems", (args) => {
      // Read whole before anything changes: a malformed list is refused.
      const items = asList(args).map((entry) => {
        const [label, enabled, action] = asList(entry);
        if (!label || !enabled || !action) throw new Error("An item is [label, enabled, action]");
        return { label: asText(label), enabled: asBool(enabled), action: asText(action) };
      });
      this.list = items;
      this.notify();
      return NULL;
    });
  }

  get items(): readonly ToolbarItem[] {
    return this.list;
  }

  async choose(action: string): Promise<void> {
    try {
      await this.channel?.invoke("choose", Value.string(action));
    } catch (e) {
      this.log("choose:", e);
    }
  }

  override dispose(): void {
    this.channel?.dispose();
    super.dispose();
  }
}
