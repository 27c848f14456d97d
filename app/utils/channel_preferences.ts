import { Value, asMap, type ChannelValue } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import type { PreferencesStore } from "../app_engine";

export const PREFERENCES_CHANNEL = "com.tessaly.viewer/preferences";

// The host's preferences file, read once and then kept in step with every
// write this page makes. Writes go out in order; a later write of a key wins.
// A write the host could not make leaves the copy as the file is.
export class ChannelPreferences implements PreferencesStore {
  private readonly channel: MethodChannel;
  private values: Promise<Map<string, ChannelValue>> | null = null;
  private saveFailed: () => void = () => {};
  private failing = false;
  private serial = 0;
  private readonly lastWrite = new Map<string, number>();

  constructor(
    messenger: Messenger,
    private readonly log: (...args: unknown[]) => void = console.error,
  ) {
    this.channel = new MethodChannel(messenger, PREFERENCES_CHANNEL);
  }

  // An unreadable store reads as empty: every key keeps its default.
  private load(): Promise<Map<string, ChannelValue>> {
    this.values ??= this.channel.invoke("getAll").then(
      (reply) => {
        const map = new Map<string, ChannelValue>();
        for (const [k, v] of asMap(reply)) if (k.kind === "string") map.set(k.value, v);
        return map;
      },
      (e: unknown) => {
        this.log("Preferences:", e);
        return new Map<string, ChannelValue>();
      },
    );
    return this.values;
  }

  private async get(key: string): Promise<ChannelValue | undefined> {
    return (await this.load()).get(key);
  }

  setSaveFailedHandler(handler: () => void): void {
    this.saveFailed = handler;
  }

  // The copy changes at once, so that a read after a write sees it; a write
  // the host could not make is taken back, unless a later write of the key
  // has gone out since.
  private async write(
    method: string,
    args: ChannelValue,
    key: string,
    apply: (values: Map<string, ChannelValue>) => void,
  ): Promise<void> {
    const values = await this.load();
    const had = values.has(key);
    const before = values.get(key);
    const serial = ++this.serial;
    this.lastWrite.set(key, serial);
    apply(values);
    try {
      await this.channel.invoke(method, args);
    } catch (e) {
      if (this.lastWrite.get(key) === serial) {
        if (had) values.set(key, before as ChannelValue);
        else values.delete(key);
      }
      if (!this.failing) {
        this.failing = true;
        this.saveFailed();
      }
      throw e;
    }
    this.failing = false;
  }

  private set(key: string, value: ChannelValue): Promise<void> {
    return this.write(
      "set",
      Value.map([
        [Value.string("key"), Value.string(key)],
        [Value.string("value"), value],
      ]),
      key,
      (values) => values.set(key, value),
    );
  }

  async getBool(key: string): Promise<boolean | null> {
    const v = await this.get(key);
    return v?.kind === "bool" ? v.value : null;
  }

  setBool(key: string, value: boolean): Promise<void> {
    return this.set(key, Value.bool(value));
  }

  async getInt(key: string): Promise<number | null> {
    const v = await this.get(key);
    if (v?.kind === "int32") return v.value;
    if (v?.kind === "int64" && Number.isSafeInteger(Number(v.value))) return Number(v.value);
    return null;
  }

  setInt(key: string, value: number): Promise<void> {
    return this.set(key, Value.int64(BigInt(Math.trunc(value))));
  }

  // The file keeps 20.0 as 20, so a whole number reads back as an integer.
  async getDouble(key: string): Promise<number | null> {
    const v = await this.get(key);
    if (v?.kind === "double") return Number.isFinite(v.value) ? v.value : null;
    return this.getInt(key);
  }

  setDouble(key: string, value: number): Promise<void> {
    if (!Number.isFinite(value)) return Promise.reject(new Error(`${key}: not a finite number`));
    return this.set(key, Value.double(value));
  }

  async getString(key: string): Promise<string | null> {
    const v = await this.get(key);
    return v?.kind === "string" ? v.value : null;
  }

  async getStringList(key: string): Promise<string[] | null> {
    const v = await this.get(key);
    if (v?.kind !== "list") return null;
    const texts: string[] = [];
    for (const e of v.value) {
      if (e.kind !== "string") return null;
      texts.push(e.value);
    }
    return texts;
  }

  setStringList(key: string, value: readonly string[]): Promise<void> {
    return this.set(key, Value.list(value.map(Value.string)));
  }

  remove(key: string): Promise<void> {
    return this.write(
      "remove",
      Value.map([[Value.string("key"), Value.string(key)]]),
      key,
      (values) => values.delete(key),
    );
  }
}
