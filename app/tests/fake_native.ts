// The native side of one window for tests: a fake messenger whose window
// plug-in, start-up and multi-window channels answer as the host does.
import {
  NULL,
  Value,
  asInt32,
  asList,
  asText,
  mapGet,
  type ChannelValue,
} from "../engine/channel_value";
import { encodeErrorReply, encodeSuccessReply, type Reply } from "../engine/channel_codec";
import { FakeMessenger } from "../engine/fake_messenger";
import { AppEngine, MemoryPreferences } from "../app_engine";
import { ORRIN_WINDOW_MANAGER_CHANNEL } from "../utils/orrin_window_manager";
import { START_APP_CHANNEL } from "../engine/host_page";
import {
  MULTI_WINDOW_CREATION_CHANNEL,
  MULTI_WINDOW_MANAGER_CHANNEL,
} from "../multi_window/multi_window_manager";
import { WINDOW_EVENTS_CHANNEL } from "../multi_window/desktop_window_model";
import { ChannelPreferences, PREFERENCES_CHANNEL } from "../utils/channel_preferences";
import { OutboundSettingsChannels, type ChannelHelperMember } from "../model/channel_helper";

export const ok = (value: ChannelValue = NULL) => encodeSuccessReply(value);

export interface WindowState {
  x: number;
  y: number;
  width: number;
  height: number;
}

export function fakeNative(window: WindowState = { x: 10, y: 20, width: 800, height: 600 }) {
  const native = new FakeMessenger();
  native.answerAny(ORRIN_WINDOW_MANAGER_CHANNEL, (method) =>
    method === "getGeometry"
      ? ok(
          Value.map([
            [Value.string("posX"), Value.double(window.x)],
            [Value.string("posY"), Value.double(window.y)],
            [Value.string("width"), Value.double(window.width)],
            [Value.string("height"), Value.double(window.height)],
          ]),
        )
      : ok(Value.bool(true)),
  );
  answerSettingsBridge(native, OutboundSettingsChannels);
  for (const channel of [
    START_APP_CHANNEL,
    MULTI_WINDOW_MANAGER_CHANNEL,
    MULTI_WINDOW_CREATION_CHANNEL,
    WINDOW_EVENTS_CHANNEL,
  ])
    native.answerAny(channel, () => ok());
  return native;
}

// A settings bridge as its native owner answers one pair: "initConfig" and
// every edit are followed by "configReady"; "requestParams" lists the
// requested names it has (all of them for an empty list).
export function answerSettingsBridge(
  native: FakeMessenger,
  pair: ChannelHelperMember,
  params: Record<string, ChannelValue> = {},
) {
  const ready = () => {
    setTimeout(() => void native.call(pair.incoming, "configReady"), 0);
    return ok();
  };
  for (const method of ["initConfig", "setParamValue", "resetToDefault", "setProxyParameters"])
    native.answer(pair.outgoing, method, ready);
  native.answer(pair.outgoing, "requestParams", (args) => {
    const asked = asList(args).map((item) =>
      item.kind === "list" ? asText(asList(item)[0]!) : asText(item),
    );
    const names = asked.length === 0 ? Object.keys(params) : asked.filter((n) => n in params);
    return ok(Value.map(names.map((n) => [Value.string(n), params[n]!] as const)));
  });
}

export function testEngine(
  native: FakeMessenger,
  options: { pixelRatio?: number | null; prefs?: Record<string, unknown> } = {},
) {
  const ratio = options.pixelRatio === undefined ? 2 : options.pixelRatio;
  return new AppEngine({
    messenger: native,
    pixelRatio: () => ratio,
    preferences: new MemoryPreferences(options.prefs),
    log: () => {},
  });
}

// The host's preferences file, which outlives the engines that use it: an
// engine made over the same file after another reads what that one stored.
export function preferencesFile(native: FakeMessenger, file: Map<string, ChannelValue>) {
  native.answer(PREFERENCES_CHANNEL, "getAll", () =>
    ok(Value.map([...file].map(([k, v]) => [Value.string(k), v] as const))),
  );
  native.answer(PREFERENCES_CHANNEL, "set", (args) => {
    file.set(asText(mapGet(args, Value.string("key"))!), mapGet(args, Value.string("value"))!);
    return ok();
  });
  native.answer(PREFERENCES_CHANNEL, "remove", (args) => {
    file.delete(asText(mapGet(args, Value.string("key"))!));
    return ok();
  });
  return new ChannelPreferences(native, () => {});
}

// What went out on a channel, as method names.
export const methodsOn = (native: FakeMessenger, channel: string) =>
  native.sentOn(channel).map((s) => s.method);

// Lets pending continuations (channel answers and what follows them) run.
export async function flush(turns = 10): Promise<void> {
  for (let i = 0; i < turns; i++) await Promise.resolve();
}

// The address book's end of the device list, written from what the native
// side promises on its channels (not from the interface's models): records
// held natively, listed sorted by name, filtered by the filters the page
// sends, pushed on "updateServerList".
export const AB_KEEPWAY_CHANNEL = "com.tessaly.viewer/keepwayChannel";
export const AB_KEEPWAY_FROM_NATIVE = "com.tessaly.connect/keepwayFromNative";
export const AB_IS_BUSY_CHANNEL = "com.tessaly.connect/isBusyChannel";
export const AB_SEARCH_MENU_CHANNEL = "com.tessaly.viewer/searchMenu";

// One record as the address book holds it.
export interface AbRecord {
  // 32 lower-case hexadecimal digits.
  uuid: string;
  name: string;
  host?: string;
  // Browsed "OnlineStatus": 2 online, 1 offline, anything else unknown.
  onlineStatus?: number;
  activeConnections?: number;
  teamId?: string;
  // 100 ns ticks since 1601; missing or 0: never seen.
  seenTime?: bigint;
  osName?: string;
  deviceName?: string;
  serverVersion?: string;
  selectedPreview?: string;
  // Blue, green, red, alpha.
  thumbnail?: { width: number; height: number; bgra: Uint8Array };
  scopeId?: string;
  groupIds?: string[];
  labels?: string[];
}

const UNIX_EPOCH_TICKS = 116444736000000000n;

// A uuid of the address book's form for a small number.
export const abUuid = (n: number) => n.toString(16).padStart(32, "0");

// FNV-1a (32 bits) over each uuid's UTF-8 bytes and a zero byte, as an
// int32: the tag of a whole device list.
export function listTag(uuids: readonly string[]): number {
  let h = 2166136261;
  const add = (b: number) => {
    h = Math.imul(h ^ b, 16777619) >>> 0;
  };
  for (const u of uuids) {
    for (const b of new TextEncoder().encode(u)) add(b);
    add(0);
  }
  return h | 0;
}

// A record as it stands: one changed since a list was sent is another
// record to the page (the address book sends a changed copy).
const bytesIds = new WeakMap<Uint8Array, number>();
let nextBytesId = 0;
function recordKey(r: AbRecord): string {
  return JSON.stringify(r, (_, v: unknown) => {
    if (typeof v === "bigint") return `${v}n`;
    if (v instanceof Uint8Array) {
      if (!bytesIds.has(v)) bytesIds.set(v, nextBytesId++);
      return `bytes ${bytesIds.get(v)}`;
    }
    return v;
  });
}

export class FakeAddressBook {
  // Selection and filters as the page last set them.
  scope = { scopeId: "", groupId: "" };
  favorite = "";
  status = 0;
  filterValues = new Map<number, string[]>();
  searchText: string | null = null;
  // Methods that answer with an error.
  readonly failing = new Set<string>();
  // Whether "filterServers" is followed by a push of the filtered list.
  pushAfterFilter = true;
  // The last push, for tests that wait for it.
  lastPush: Promise<Reply> = Promise.resolve({ kind: "success", value: NULL });
  private seenValues = new Map<number, string[]>();
  private held: (() => void)[] | null = null;
  // The last whole list: what each record of its selection was, the
  // places of those sent, its length and tag.
  private sent: {
    selection: Map<AbRecord, string>;
    places: Map<AbRecord, number>;
    count: number;
    tag: number;
  } | null = null;

  constructor(
    readonly native: FakeMessenger,
    public records: AbRecord[] = [],
  ) {
    const answer = (
      channel: string,
      method: string,
      reply: (args: ChannelValue) => ChannelValue | Promise<ChannelValue>,
    ) =>
      native.answer(channel, method, async (args) =>
        this.failing.has(method)
          ? encodeErrorReply("error", `${method} failed`)
          : encodeSuccessReply(await reply(args)),
      );
    answer(AB_KEEPWAY_CHANNEL, "listServers", () => {
      // Listed when asked; a held reply arrives later with what was listed.
      const listing = this.listing();
      const held = this.held;
      if (!held) return listing;
      return new Promise<ChannelValue>((resolve) => held.push(() => resolve(listing)));
    });
    answer(AB_KEEPWAY_CHANNEL, "filterServers", (args) => {
      this.setFilters(args);
      if (this.pushAfterFilter) this.lastPush = Promise.resolve().then(() => this.pushFiltered());
      return NULL;
    });
    answer(AB_KEEPWAY_CHANNEL, "getValuesForFilterOption", (args) =>
      Value.list((this.seenValues.get(asInt32(args)) ?? []).map(Value.string)),
    );
    answer(AB_KEEPWAY_CHANNEL, "filterServersByScope", (args) => {
      const [scopeId, groupId] = asList(args).map(asText);
      this.scope = { scopeId: scopeId!, groupId: groupId! };
      return NULL;
    });
    answer(AB_KEEPWAY_CHANNEL, "filterServersByFavorite", (args) => {
      this.favorite = args.kind === "null" ? "" : asText(args);
      return NULL;
    });
    answer(AB_KEEPWAY_CHANNEL, "updateServerRecByUuid", (args) => {
      const [uuid, field, value] = asList(args).map(asText);
      const rec = this.records.find((r) => r.uuid === uuid);
      // A name of blanks alone gives the device its host's name back.
      if (rec && field === "FriendlyName") rec.name = value!.trim() ? value! : (rec.host ?? "");
      if (rec && field === "Labels") rec.labels = value ? value.split(",") : [];
      return Value.int32(0);
    });
    answer(AB_KEEPWAY_CHANNEL, "deleteServerByUuid", (args) => {
      const uuid = asText(args);
      this.records = this.records.filter((r) => r.uuid !== uuid);
      return Value.bool(true);
    });
    answer(AB_KEEPWAY_CHANNEL, "launchMfaUrl", () => NULL);
    answer(AB_SEARCH_MENU_CHANNEL, "search", (args) => {
      this.searchText = asText(args);
      return NULL;
    });
    answer(AB_SEARCH_MENU_CHANNEL, "listServersBySearchQuery", (args) => {
      const query = asText(asList(args)[0]!).toLowerCase();
      const exact = this.records.find((r) => r.name.toLowerCase() === query);
      const found = exact
        ? [exact]
        : this.records.filter((r) => r.name.toLowerCase().includes(query));
      return Value.list(found.map(FakeAddressBook.deviceMap));
    });
  }

  // The map the address book sends for a record.
  static deviceMap(rec: AbRecord): ChannelValue {
    const s = Value.string;
    const seen = rec.seenTime ?? 0n;
    const entries: [string, ChannelValue][] = [
      ["name", s(rec.name)],
      ["uuid", s(rec.uuid)],
      ["host", s(rec.host ?? "")],
      [
        "status",
        s(rec.onlineStatus === 2 ? "ONLINE" : rec.onlineStatus === 1 ? "OFFLINE" : "Unknown"),
      ],
      ["activeSessions", Value.int32(rec.activeConnections ?? 0)],
      ["notInTeam", Value.bool(!rec.teamId)],
      [
        "lastSeen",
        seen === 0n ? NULL : s(new Date(Number((seen - UNIX_EPOCH_TICKS) / 10000n)).toISOString()),
      ],
      ["lastSeenEpoch", Value.int64(seen)],
    ];
    if (rec.osName !== undefined) entries.push(["os", s(rec.osName)]);
    if (rec.deviceName !== undefined) entries.push(["deviceName", s(rec.deviceName)]);
    if (rec.serverVersion !== undefined) entries.push(["serverVersion", s(rec.serverVersion)]);
    if (rec.selectedPreview !== undefined)
      entries.push(["selectedPreview", s(rec.selectedPreview)]);
    if (rec.thumbnail) {
      entries.push(["width", Value.int32(rec.thumbnail.width)]);
      entries.push(["height", Value.int32(rec.thumbnail.height)]);
      entries.push(["thumbnail", Value.bytes(rec.thumbnail.bgra)]);
    }
    return Value.map(entries.map(([k, v]) => [s(k), v] as const));
  }

  // The selection's records that pass the filters, by name (digits as
  // numbers). The offered values cover the whole selection.
  listing(): ChannelValue {
    const selected = this.selected();
    const os = new Set<string>();
    const versions = new Set<string>();
    for (const r of selected) {
      if (r.osName) os.add(r.osName);
      if (r.serverVersion) versions.add(r.serverVersion);
    }
    this.seenValues = new Map([
      [2, [...os].sort()],
      [3, [...versions].sort()],
    ]);
    const kept = selected
      .filter((r) => this.passes(r))
      .sort((a, b) => a.name.localeCompare(b.name, undefined, { numeric: true }));
    this.sent = {
      selection: new Map(selected.map((r) => [r, recordKey(r)])),
      places: new Map(kept.map((r, i) => [r, i])),
      count: kept.length,
      tag: listTag(kept.map((r) => r.uuid)),
    };
    return Value.list(kept.map(FakeAddressBook.deviceMap));
  }

  // A fresh listing on "updateServerList".
  push(): Promise<Reply> {
    return this.native.call(AB_KEEPWAY_FROM_NATIVE, "updateServerList", this.listing());
  }

  // After a filter change: over the same records as the last whole list
  // (none changed since), which of that list's places pass
  // ("updateServerSelection"); else the whole list.
  pushFiltered(): Promise<Reply> {
    const sent = this.sent;
    const selected = this.selected();
    if (
      sent &&
      selected.length === sent.selection.size &&
      selected.every((r) => sent.selection.get(r) === recordKey(r))
    ) {
      const places: number[] = [];
      for (const r of selected) {
        if (!this.passes(r)) continue;
        const at = sent.places.get(r);
        if (at === undefined) return this.push();
        places.push(at);
      }
      places.sort((a, b) => a - b);
      return this.native.call(
        AB_KEEPWAY_FROM_NATIVE,
        "updateServerSelection",
        Value.list([
          Value.int32(sent.count),
          Value.int32(sent.tag),
          Value.int32s(Int32Array.from(places)),
        ]),
      );
    }
    return this.push();
  }

  setBusy(busy: boolean): Promise<Reply> {
    return this.native.call(AB_IS_BUSY_CHANNEL, "isBusy", Value.bool(busy));
  }

  // "listServers" replies wait until released, each with the list of the
  // moment it was asked.
  holdListServers(): () => void {
    const held: (() => void)[] = [];
    this.held = held;
    return () => {
      this.held = null;
      for (const release of held) release();
    };
  }

  private selected(): AbRecord[] {
    return this.records.filter(
      (r) =>
        (this.scope.scopeId === "" || r.scopeId === this.scope.scopeId) &&
        (this.scope.groupId === "" || (r.groupIds ?? []).includes(this.scope.groupId)) &&
        (this.favorite === "" || (r.labels ?? []).includes(this.favorite)),
    );
  }

  // Status 2 online only, 1 offline only; the other kinds by value lists.
  private setFilters(args: ChannelValue): void {
    this.status = 0;
    this.filterValues = new Map();
    for (const pair of asList(args)) {
      const [kind, values] = asList(pair);
      const texts = asList(values!).map(asText);
      const k = asInt32(kind!);
      if (k === 1) {
        if (texts.length > 0) this.status = texts[0] === "online" ? 2 : 1;
      } else if (texts.length > 0) {
        this.filterValues.set(k, [...(this.filterValues.get(k) ?? []), ...texts]);
      }
    }
  }

  private passes(r: AbRecord): boolean {
    if (this.status !== 0 && (r.onlineStatus ?? 0) !== this.status) return false;
    const test = (kind: number, value: string | undefined, match: (v: string) => boolean) => {
      const wanted = this.filterValues.get(kind);
      if (!wanted) return true;
      return value !== undefined && wanted.some(match);
    };
    const name = r.name.toLowerCase();
    return (
      test(0, r.name, (v) => name.includes(v.toLowerCase())) &&
      test(2, r.osName, (v) => v === r.osName) &&
      test(3, r.serverVersion, (v) => v === r.serverVersion)
    );
  }
}

// The address book's label module: labels held natively, the whole tree
// sent again ("resetRootChildren", then parents before children) after
// every change, as the label channel promises.
export const AB_UPDATE_FAVORITES = "com.tessaly.viewer/updateFavorites";
export const AB_LABEL_VIEW = "com.tessaly.viewer/zitherLabelView";

export interface AbLabel {
  id: string;
  name: string;
  // "/" at the top.
  parent: string;
}

export class FakeLabelModule {
  // Methods that answer with an error.
  readonly failing = new Set<string>();
  private next = 1;

  constructor(
    readonly native: FakeMessenger,
    public labels: AbLabel[] = [],
  ) {
    const answer = (method: string, reply: (args: readonly ChannelValue[]) => ChannelValue) =>
      native.answer(AB_LABEL_VIEW, method, async (args) => {
        if (this.failing.has(method)) return encodeErrorReply("error", `${method} refused`);
        const value = reply(asList(args));
        await this.send();
        return encodeSuccessReply(value);
      });
    answer("createLabel", ([name, parent]) => {
      const p = asText(parent!);
      const n = asText(name!);
      const same = this.labels.find((l) => l.parent === p && l.name === n);
      const id = same?.id ?? `label${this.next++}`;
      if (!same) this.labels.push({ id, name: n, parent: p });
      return Value.list([Value.string(id)]);
    });
    answer("editLabel", ([id, name, parent]) => {
      const label = this.labels.find((l) => l.id === asText(id!));
      if (label) {
        label.name = asText(name!);
        label.parent = asText(parent!);
      }
      return NULL;
    });
    answer("deleteLabel", ([id]) => {
      const gone = new Set([asText(id!)]);
      for (let grew = true; grew;) {
        grew = false;
        for (const l of this.labels)
          if (gone.has(l.parent) && !gone.has(l.id)) {
            gone.add(l.id);
            grew = true;
          }
      }
      this.labels = this.labels.filter((l) => !gone.has(l.id));
      return NULL;
    });
  }

  // The tree as the label module sends it.
  async send(): Promise<void> {
    await this.native.call(AB_UPDATE_FAVORITES, "resetRootChildren");
    const label = (id: string, name: string) =>
      Value.map([
        [Value.string("id"), Value.string(id)],
        [Value.string("name"), Value.string(name)],
      ]);
    const sendBelow = async (parent: string) => {
      for (const l of this.labels.filter((x) => x.parent === parent)) {
        const p = this.labels.find((x) => x.id === parent);
        await this.native.call(
          AB_UPDATE_FAVORITES,
          "labelWithChildren",
          Value.list([label(parent, p?.name ?? "/"), label(l.id, l.name)]),
        );
        await sendBelow(l.id);
      }
    };
    await sendBelow("/");
  }
}
