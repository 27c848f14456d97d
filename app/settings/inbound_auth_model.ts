import type { AppEngine } from "../app_engine";
import { Value, asBool, asList, asText } from "../engine/channel_value";
import { MyDeviceBridgeChannels } from "../model/channel_helper";
import { SettingsChannelsModel } from "./settings_channels_model";

// One authentication method the server offers: its shown name, its
// description and the Authentication value it stands for.
export class AuthMethod {
  constructor(
    readonly name: string,
    readonly description: string,
    readonly paramValue: string,
  ) {}

  equals(other: AuthMethod): boolean {
    return (
      this.name === other.name &&
      this.description === other.description &&
      this.paramValue === other.paramValue
    );
  }
}

// The two-factor service settings as the server shows them: the secret key
// never comes back, only whether one is stored.
export class DuoSettings {
  constructor(
    readonly integrationKey = "",
    readonly secretKey = "",
    readonly apiHost = "",
    readonly secretKeyIsSet = false,
  ) {}
}

// The server's authentication methods and two-factor settings.
export class InboundAuthModel extends SettingsChannelsModel {
  private methods: AuthMethod[] = [];
  private duo = new DuoSettings();

  constructor(engine: AppEngine) {
    super(engine, MyDeviceBridgeChannels);
    this.channels.setMethodHandler("updateAuthMethods", (args) => {
      const methods: AuthMethod[] = [];
      for (const item of asList(args)) {
        const [name, description, value] = asList(item).map(asText);
        const method = new AuthMethod(name ?? "", description ?? "", value ?? "");
        if (!methods.some((m) => m.equals(method))) methods.push(method);
      }
      this.methods = methods;
      this.notify();
    });
    this.channels.setMethodHandler("updateDuoSettings", (args) => {
      const items = asList(args);
      const text = (i: number) => {
        const v = items[i];
        return v === undefined || v.kind === "null" ? "" : asText(v);
      };
      const stored = items[3];
      this.duo = new DuoSettings(
        text(0),
        text(1),
        text(2),
        stored === undefined || stored.kind === "null" ? false : asBool(stored),
      );
      this.notify();
    });
  }

  get authMethods(): readonly AuthMethod[] {
    return this.methods;
  }

  get duoSettings(): DuoSettings {
    return this.duo;
  }

  fromParam(value: string): AuthMethod {
    return this.methods.find((m) => m.paramValue === value) ?? new AuthMethod("", "", value);
  }

  // Whether any password user has a password stored.
  async hasPasswords(): Promise<boolean> {
    return asBool(await this.channels.invokeMethod("hasPasswords"));
  }

  // Whether the password user `index` (0: the standard user) has one.
  async hasPassword(index: number): Promise<boolean> {
    return asBool(await this.channels.invokeMethod("hasPassword", Value.int32(index)));
  }

  removePasswords(): void {
    void this.channels.invokeMethod("removePasswords").catch(() => {});
  }

  // An empty secret keeps the stored one.
  setDuoParam(integrationKey: string, secretKey: string, apiHost: string): void {
    void this.channels.invokeMethod(
      "setDuoParam",
      Value.list([Value.string(integrationKey), Value.string(secretKey), Value.string(apiHost)]),
    );
  }
}
