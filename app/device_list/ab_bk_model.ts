import { ChannelValueError, NULL, Value, asBool, asList, asText } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";
import { textKeyed } from "../utils/channel_args";

export const AB_BKZ_CHANNEL = "com.tessaly.viewer/abBkz";

// The Beckon Assist page's state from the address book: whether a session
// may start and the technician's teams, id to name in the order sent.
export class AbBkModel extends Model {
  private allowed_ = false;
  private teams_: ReadonlyMap<string, string> = new Map();
  private selected: string | null = null;
  private readonly channel: MethodChannel;

  constructor(messenger: Messenger) {
    super();
    this.channel = new MethodChannel(messenger, AB_BKZ_CHANNEL);
    this.channel.setHandler("setBkTeams", (args) => {
      // Everything is read before anything changes: a value of another
      // shape goes back as the call's error and leaves the page as it was.
      const items = asList(args);
      if (items.length !== 2)
        throw new ChannelValueError(`setBkTeams needs two items, got ${items.length}`);
      const allowed = asBool(items[0]!);
      const teams = new Map<string, string>();
      for (const [id, name] of textKeyed(items[1]!)) teams.set(id, asText(name));
      this.allowed_ = allowed;
      this.teams_ = teams;
      this.setSelectedTeam(teams.keys().next().value ?? null);
      return NULL;
    });
    // Other names are ignored, not refused.
    this.channel.setFallbackHandler(() => NULL);
  }

  get allowed(): boolean {
    return this.allowed_;
  }

  get teams(): ReadonlyMap<string, string> {
    return this.teams_;
  }

  get selectedTeamId(): string | null {
    return this.selected;
  }

  setSelectedTeam(id: string | null): void {
    this.selected = id;
    this.notify();
  }

  // Asks the address book for a session of the chosen team; nothing without
  // one or while starting is not allowed.
  connect(): void {
    if (this.selected === null || !this.allowed_) return;
    this.channel.invoke("connect", Value.string(this.selected)).catch(() => {});
  }

  override dispose(): void {
    this.channel.dispose();
    super.dispose();
  }
}
