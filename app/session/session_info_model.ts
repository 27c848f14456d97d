import { NULL, Value, asList, asText } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";

export const SESSION_INFO_CHANNEL = "com.tessaly.viewer/sessionInfoChannel";

export interface SessionInfoRow {
  label: string;
  value: string;
}

// The session's facts as label and value lists; asked afresh each time the
// dialog opens.
export class SessionInfoModel extends Model {
  private labelList: readonly string[] = [];
  private valueList: readonly string[] = [];
  private readonly channel: MethodChannel | null = null;

  constructor(
    messenger?: Messenger,
    private readonly log: (...args: unknown[]) => void = console.error,
  ) {
    super();
    if (!messenger) return;
    this.channel = new MethodChannel(messenger, SESSION_INFO_CHANNEL);
    // The labels come first and show with the values that follow them.
    this.channel.setHandler("sessionInfoLabels", (args) => {
      this.labelList = asList(args).map(asText);
      return NULL;
    });
    this.channel.setHandler("sessionInfoValues", (args) => {
      this.valueList = asList(args).map(asText);
      this.notify();
      return NULL;
    });
  }

  get labels(): readonly string[] {
    return this.labelList;
  }

  get values(): readonly string[] {
    return this.valueList;
  }

  // Only the indices both lists have.
  get rows(): SessionInfoRow[] {
    const n = Math.min(this.labelList.length, this.valueList.length);
    return Array.from({ length: n }, (_, i) => ({
      label: this.labelList[i]!,
      value: this.valueList[i]!,
    }));
  }

  // The text "Save as" writes: a line per row.
  get text(): string {
    return this.rows.map((r) => `${r.label} ${r.value}\n`).join("");
  }

  update(): void {
    this.channel?.invoke("sessionInfo", Value.list([])).catch((e) => this.log("sessionInfo:", e));
  }

  override dispose(): void {
    this.channel?.dispose();
    super.dispose();
  }
}
