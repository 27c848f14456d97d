// Test-only: a native settings bridge over a fake messenger, holding its
// parameters as the real one does: edits are written unless policy holds
// the value, and each call that changes something is followed by
// "configReady".
import { NULL, Value, asList, asText, type ChannelValue } from "../engine/channel_value";
import { encodeErrorReply, encodeSuccessReply } from "../engine/channel_codec";
import type { FakeMessenger } from "../engine/fake_messenger";
import type { ChannelHelperMember } from "../model/channel_helper";

export interface FakeParam {
  value: string;
  type: string;
  default?: string;
  description?: string;
  locked?: boolean;
  allowed?: readonly string[];
  // A password: the page learns only whether one is stored.
  secret?: boolean;
}

export class FakeSettingsBridge {
  readonly params: Map<string, FakeParam>;

  constructor(
    private readonly native: FakeMessenger,
    private readonly pair: ChannelHelperMember,
    params: Record<string, FakeParam>,
    // Each call the page makes, as "method args".
    private readonly log: (line: string) => void = () => {},
  ) {
    this.params = new Map(Object.entries(params).map(([k, v]) => [k, { ...v }]));
    const ok = (value: ChannelValue = NULL) => encodeSuccessReply(value);
    native.answer(pair.outgoing, "initConfig", () => {
      this.ready();
      return ok();
    });
    native.answer(pair.outgoing, "requestParams", (args) => {
      const asked = asList(args).map((item) =>
        item.kind === "list" ? asText(asList(item)[0]!) : asText(item),
      );
      const names = asked.length === 0 ? [...this.params.keys()] : asked;
      return ok(
        Value.map(
          names
            .filter((n) => this.params.has(n))
            .map((n) => [Value.string(n), this.describe(this.params.get(n)!)] as const),
        ),
      );
    });
    native.answer(pair.outgoing, "setParamValue", (args) => {
      const [name, value] = asList(args).map((v) => (v.kind === "string" ? asText(v) : ""));
      this.log(`setParamValue ${name}=${value}`);
      const p = this.params.get(name ?? "");
      if (!p) return encodeErrorReply("unknown", `no parameter ${name}`);
      if (!p.locked) p.value = value ?? "";
      this.ready();
      return ok();
    });
    native.answer(pair.outgoing, "setProxyParameters", (args) => {
      const [server, user, password] = asList(args);
      const text = (v: ChannelValue | undefined) => (v?.kind === "string" ? asText(v) : null);
      this.log(`setProxyParameters ${text(server)} ${text(user)} ${text(password) ?? "(kept)"}`);
      const set = (name: string, value: string | null) => {
        const p = this.params.get(name);
        if (p && value !== null && !p.locked) p.value = value;
      };
      set("ProxyServer", text(server));
      set("ProxyUserName", text(user));
      set("ProxyPassword", text(password));
      this.ready();
      return ok();
    });
    native.answer(pair.outgoing, "resetToDefault", (args) => {
      const name = asText(args);
      this.log(`resetToDefault ${name}`);
      const p = this.params.get(name);
      if (p && !p.locked) p.value = p.default ?? "";
      this.ready();
      return ok();
    });
  }

  // A policy change from outside the page.
  setLocked(name: string, locked: boolean): void {
    const p = this.params.get(name);
    if (!p) throw new Error(`no parameter ${name}`);
    p.locked = locked;
    this.ready();
  }

  private describe(p: FakeParam): ChannelValue {
    const s = Value.string;
    const entries: [ChannelValue, ChannelValue][] = [
      [s("value"), s(p.secret ? "" : p.value)],
      [s("type"), s(p.type)],
      [s("default"), s(p.secret ? "" : (p.default ?? ""))],
      [s("isModified"), Value.bool(p.value !== (p.default ?? ""))],
      [s("description"), s(p.description ?? "")],
      [s("isPolicyLocked"), Value.bool(p.locked ?? false)],
    ];
    if (p.allowed) entries.push([s("allowedValues"), Value.list(p.allowed.map(s))]);
    if (p.secret) entries.push([s("isSet"), Value.bool(p.value !== "")]);
    return Value.map(entries);
  }

  private ready(): void {
    setTimeout(() => void this.native.call(this.pair.incoming, "configReady"), 0);
  }
}
