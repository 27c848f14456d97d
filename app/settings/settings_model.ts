import type { AppEngine } from "../app_engine";
import { Value, asBool, asList, asMap, asText, type ChannelValue } from "../engine/channel_value";
import { ChannelCallError } from "../engine/method_channel";
import type { ChannelHelperMember } from "../model/channel_helper";
import { parseBool } from "../utils/value_parsing";
import { SettingsChannelsModel } from "./settings_channels_model";

// One parameter as the native settings bridge describes it. A password
// never travels: its value is empty and isSet tells whether one is stored.
export class Parameter {
  constructor(
    readonly value: string,
    readonly type: string,
    readonly defaultValue: string | null,
    readonly description: string,
    readonly isModified: boolean,
    readonly allowedValues: readonly string[],
    readonly isPolicyLocked: boolean,
    readonly isSet: boolean = false,
  ) {}

  // Throws when a key holds another kind than the bridge sends.
  static fromMap(map: ChannelValue): Parameter {
    const entries = new Map<string, ChannelValue>();
    for (const [k, v] of asMap(map)) entries.set(asText(k), v);
    const text = (key: string): string | null => {
      const v = entries.get(key);
      return v === undefined || v.kind === "null" ? null : asText(v);
    };
    const modified = entries.get("isModified");
    if (modified === undefined) throw new Error("parameter without isModified");
    const allowed = entries.get("allowedValues");
    const locked = entries.get("isPolicyLocked");
    const isSet = entries.get("isSet");
    return new Parameter(
      text("value") ?? "",
      text("type") ?? "",
      text("default"),
      text("description") ?? "",
      asBool(modified),
      allowed === undefined || allowed.kind === "null" ? [] : asList(allowed).map(asText),
      locked === undefined || locked.kind === "null" ? false : asBool(locked),
      isSet === undefined || isSet.kind === "null" ? false : asBool(isSet),
    );
  }

  // Allowed values in the form of the drop-down controls.
  getAllowedValues(): AllowedValueEnum[] {
    return this.allowedValues.map((v) => new AllowedValueEnum(v));
  }

  // The value of a "bool" parameter; null for any other type or text.
  get boolValue(): boolean | null {
    return this.type === "bool" ? parseBool(this.value) : null;
  }
}

// One allowed value of an enumeration parameter, a drop-down choice shown
// as it stands.
export class AllowedValueEnum {
  constructor(readonly value: string) {}

  displayName(): string {
    return this.value;
  }
}

// The parameters of one settings bridge: refreshed whole on each
// "configReady", edited through the bridge (the native "configReady" that
// follows brings the new values).
export abstract class SettingsModel extends SettingsChannelsModel {
  private params = new Map<string, Parameter>();
  private filter: string | null = null;

  protected readonly log: (...args: unknown[]) => void;

  constructor(engine: AppEngine, member: ChannelHelperMember) {
    super(engine, member);
    this.log = engine.log;
    this.channels.setMethodHandler("configReady", () => this.configReady());
  }

  protected abstract configReady(): Promise<void>;

  get paramMap(): ReadonlyMap<string, Parameter> {
    if (!this.filter) return this.params;
    const f = this.filter.toLowerCase();
    return new Map([...this.params].filter(([name]) => name.toLowerCase().includes(f)));
  }

  // Null once cleared (by a change of category, say); "" is a filter that
  // keeps every parameter.
  get filterString(): string | null {
    return this.filter;
  }

  setFilterString(text: string | null): void {
    this.filter = text;
    this.notify();
  }

  resetFilterString(): void {
    this.setFilterString(null);
  }

  getParam(name: string): Parameter {
    const p = this.params.get(name);
    if (!p) throw new Error(`no parameter ${name}`);
    return p;
  }

  getParamValue(name: string): string {
    return this.getParam(name).value;
  }

  hasParam(name: string): boolean {
    return this.params.has(name);
  }

  setParamValue(name: string, value: string, hidden = false): void {
    this.edit(
      "setParamValue",
      Value.list([Value.string(name), Value.string(value), Value.bool(hidden)]),
    );
  }

  // As setParamValue, for a value the native side may refuse (a folder it
  // cannot write to): resolves with the refusal's text, or null once taken.
  async trySetParamValue(name: string, value: string): Promise<string | null> {
    try {
      await this.channels.invokeMethod(
        "setParamValue",
        Value.list([Value.string(name), Value.string(value), Value.bool(false)]),
      );
      return null;
    } catch (e: unknown) {
      this.log("setParamValue failed:", e);
      return e instanceof ChannelCallError && e.reason ? e.reason : String(e);
    }
  }

  resetToDefault(name: string): void {
    this.edit("resetToDefault", Value.string(name));
  }

  // A null password keeps the stored one (the page never has it); an empty
  // one clears it.
  setProxyParameter(server: string, userName: string, password: string | null): void {
    this.edit(
      "setProxyParameters",
      Value.list([
        Value.string(server),
        Value.string(userName),
        password === null ? Value.null() : Value.string(password),
      ]),
    );
  }

  // An edit the bridge refuses (its settings closed meanwhile, say) changes
  // nothing: no "configReady" follows, and the page keeps what it shows.
  private edit(method: string, args: ChannelValue): void {
    this.channels
      .invokeMethod(method, args)
      .catch((e: unknown) => this.log(`${method} failed:`, e));
  }

  // Replaces the map; callers notify.
  protected updateParams(reply: ChannelValue): void {
    this.params = new Map();
    for (const [k, v] of asMap(reply)) this.params.set(asText(k), Parameter.fromMap(v));
  }
}
