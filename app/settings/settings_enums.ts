import type { AppLocalizations } from "../l10n/app_localizations";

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

// A password user being added to the local server: the user index sent with
// "setTolmarAuthPassword" (0 is the standard user, never added), and its name.
export const TolmarAuthAddType = {
  user: { number: 1, displayName: (l: AppLocalizations) => l.tolmar_auth_view_only_user },
  admin: { number: 2, displayName: (l: AppLocalizations) => l.tolmar_auth_administrator_user },
} as const;
