import type { AppLocalizations } from "../l10n/app_localizations";

export { SettingsType } from "./settings_categories";

// A choice of a settings drop-down: the parameter text it writes and its
// display text in the user's language.
export interface SettingEnum {
  readonly value: string;
  displayName(l10n: AppLocalizations): string;
}

type Choices<K extends string> = { readonly [key in K]: SettingEnum } & {
  readonly values: readonly SettingEnum[];
};

// Members in their declared order; `values` lists them in that order.
function choices<K extends string>(
  members: readonly (readonly [K, string, (l10n: AppLocalizations) => string])[],
): Choices<K> {
  const out: Record<string, unknown> = {};
  const values: SettingEnum[] = [];
  for (const [key, value, display] of members) {
    const member: SettingEnum = { value, displayName: display };
    out[key] = member;
    values.push(member);
  }
  out.values = values;
  return out as Choices<K>;
}

const fixed = (text: string) => () => text;

const encryption = choices([
  ["server", "Server", (l) => l.encryption_let_server_choose],
  ["alwaysMaximum", "AlwaysMaximum", (l) => l.encryption_always_maximum],
  ["alwaysOn", "AlwaysOn", (l) => l.encryption_always_on],
] as const);

export const EncryptionValues = {
  ...encryption,
  // The local server offers no "let the other side choose".
  inboundEncryption: [encryption.alwaysMaximum, encryption.alwaysOn] as readonly SettingEnum[],
};

// The server's DisconnectAction value names.
export const DisconnectActionValues = choices([
  ["doNothing", "Nothing", (l) => l.disconnect_do_nothing],
  ["lock", "Lock", (l) => l.disconnect_lock],
  ["logoff", "Logoff", (l) => l.disconnect_logoff],
] as const);

// The same two texts in every language.
export const BooleanValues = choices([
  ["trueVal", "true", fixed("True")],
  ["falseVal", "false", fixed("False")],
] as const);

// What the proxy pages send as the server (SettingsModel.setProxyParameter):
// the system's settings, none, or a custom proxy typed by the user.
export enum ProxyOptions {
  system = "system",
  none = "none",
  custom = "custom",
}

export enum ProxyType {
  http = "http",
  socks = "socks",
}

export const ProxyTypePrefix: Record<ProxyType, string> = {
  [ProxyType.http]: "http://",
  [ProxyType.socks]: "socks://",
};

// The server text of a proxy choice.
export function proxyServerText(option: ProxyOptions, type: ProxyType, host: string): string {
  switch (option) {
    case ProxyOptions.system:
      return "<system>";
    case ProxyOptions.none:
      return "";
    case ProxyOptions.custom:
      return ProxyTypePrefix[type] + host;
  }
}

// What a proxy page opens with for a ProxyServer value: "<system>", none
// for the empty text, else custom, split at "://" (only the exact scheme
// "socks" is SOCKS; a value without a scheme keeps the initial kind and an
// empty address).
export function proxyFormOf(server: string): {
  option: ProxyOptions;
  type: ProxyType;
  host: string;
} {
  if (server === "<system>") return { option: ProxyOptions.system, type: ProxyType.http, host: "" };
  if (server === "") return { option: ProxyOptions.none, type: ProxyType.http, host: "" };
  const parts = server.split("://");
  if (parts.length < 2) return { option: ProxyOptions.custom, type: ProxyType.http, host: "" };
  return {
    option: ProxyOptions.custom,
    type: parts[0] === "socks" ? ProxyType.socks : ProxyType.http,
    host: parts[1]!,
  };
}

// The Log parameter forms of the troubleshooting pages.
export enum TroubleshootingOptions {
  defaultLog = "defaultLog",
  debugLog = "debugLog",
  customLog = "customLog",
}

// The choice a troubleshooting page opens with for a Log value; the default
// wins when it is also the page's debug value.
export function troubleshootingOptionOf(
  value: string,
  defaultValue: string | null,
  debugValue: string,
): TroubleshootingOptions {
  if (value === (defaultValue ?? "")) return TroubleshootingOptions.defaultLog;
  if (value === debugValue) return TroubleshootingOptions.debugLog;
  return TroubleshootingOptions.customLog;
}

// A password user being added to the local server: the user index sent with
// "setTolmarAuthPassword" (0 is the standard user, never added), and its name.
export const TolmarAuthAddType = {
  user: { number: 1, displayName: (l: AppLocalizations) => l.tolmar_auth_view_only_user },
  admin: { number: 2, displayName: (l: AppLocalizations) => l.tolmar_auth_administrator_user },
} as const;

export enum PasswordTimeout {
  minutes15 = 15,
  minutes30 = 30,
  minutes45 = 45,
  minutes60 = 60,
}

export const PASSWORD_TIMEOUTS: readonly PasswordTimeout[] = [
  PasswordTimeout.minutes15,
  PasswordTimeout.minutes30,
  PasswordTimeout.minutes45,
  PasswordTimeout.minutes60,
];

// The parameter text: seconds, as a decimal number.
export function passwordTimeoutParamValue(timeout: PasswordTimeout): string {
  return String(timeout * 60);
}

export const PasswordTimeoutLoc = {
  localizedString(timeout: PasswordTimeout, l10n: AppLocalizations): string {
    return l10n.minutes(timeout);
  },
};
