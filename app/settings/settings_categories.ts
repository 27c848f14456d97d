import { Value, type ChannelValue } from "../engine/channel_value";

// Whose settings a category shows: the local server's (over the serverUi
// pair) or this application's own (over the outboundSettings pair).
export enum SettingsType {
  inbound = "inbound",
  outbound = "outbound",
}

// The settings categories, in the order the pages list them.
export const SETTINGS_CATEGORIES = [
  "outPrivacy",
  "appearance",
  "outPrinting",
  "recording",
  "outTroubleshooting",
  "outProxy",
  "outAdvanced",
  "security",
  "connections",
  "inPrinting",
  "inTroubleshooting",
  "inPrivacy",
  "inProxy",
  "authentication",
  "updates",
  "usersAndPerms",
  "inAdvanced",
] as const;

export type SettingsCategory = (typeof SETTINGS_CATEGORIES)[number];

// A parameter name, or [name, true] for a password, which the bridge
// describes without its text.
export type ParamListItem = string | readonly [string, true];

const PROXY: readonly ParamListItem[] = [
  "ProxyAutoConfig",
  "ProxyServer",
  "ProxyUserName",
  ["ProxyPassword", true],
];

const CATEGORY: Record<SettingsCategory, { type: SettingsType; params: readonly ParamListItem[] }> =
  {
    outPrivacy: {
      type: SettingsType.outbound,
      params: [
        "AudioVolume",
        "ClientCutText",
        "EnableAnalytics",
        "PasswordStoreOffer",
        "HideScreenshots",
        "PasswordStore",
        "PasswordMasterTimeout",
      ],
    },
    appearance: { type: SettingsType.outbound, params: ["Theme"] },
    outPrinting: {
      type: SettingsType.outbound,
      params: ["EnableRemotePrinting", "ChangeServerDefaultPrinter"],
    },
    recording: {
      type: SettingsType.outbound,
      params: [
        "SessionRecordAllSessions",
        "SessionRecordAllowUserControl",
        "SessionRecordAllowDirOverride",
        "SessionRecordNewFileOnIncrease",
        "SessionRecordStorageFolder",
      ],
    },
    outTroubleshooting: { type: SettingsType.outbound, params: ["Log"] },
    outProxy: { type: SettingsType.outbound, params: PROXY },
    // Empty: every parameter the bridge lists for a whole configuration.
    outAdvanced: { type: SettingsType.outbound, params: [] },
    security: { type: SettingsType.inbound, params: ["Encryption"] },
    connections: {
      type: SettingsType.inbound,
      params: ["AllowCloudRfb", "QueryConnect", "QueryOnlyIfLoggedOn"],
    },
    inPrinting: {
      type: SettingsType.inbound,
      params: ["AllowChangeDefaultPrinter", "EnableRemotePrinting"],
    },
    inTroubleshooting: { type: SettingsType.inbound, params: ["Log"] },
    inPrivacy: {
      type: SettingsType.inbound,
      params: ["ConnNotifyTimeout", "IdleTimeout", "DisconnectAction", "EnableAnalytics"],
    },
    inProxy: { type: SettingsType.inbound, params: PROXY },
    authentication: {
      type: SettingsType.inbound,
      params: [
        "Authentication",
        "DuoCredentials",
        "RadiusServer",
        "RadiusAddress",
        "RadiusPrompt",
        ["RadiusSecret", true],
        "RadiusAuthenticationProtocol",
        "RadiusTimeout",
        "RadiusRequestPackets",
        "RadiusPacketInterval",
      ],
    },
    updates: { type: SettingsType.inbound, params: ["EnableAutoUpdateChecks"] },
    usersAndPerms: {
      type: SettingsType.inbound,
      params: [
        "Permissions",
        "EnableRemotePrinting",
        "AcceptKeyEvents",
        "AcceptPointerEvents",
        "AcceptCutText",
        "BlankScreen",
        "AudioEnable",
        "EnableChat",
        "ShareFiles",
        "SessionRecordEnable",
        "Authentication",
      ],
    },
    inAdvanced: { type: SettingsType.inbound, params: [] },
  };

export const SettingsCategories = {
  all: SETTINGS_CATEGORIES,
  typeOf(category: SettingsCategory): SettingsType {
    return CATEGORY[category].type;
  },
  get outboundCategories(): SettingsCategory[] {
    return SETTINGS_CATEGORIES.filter((c) => CATEGORY[c].type === SettingsType.outbound);
  },
  get inboundCategories(): SettingsCategory[] {
    return SETTINGS_CATEGORIES.filter((c) => CATEGORY[c].type === SettingsType.inbound);
  },
};

export const SettingsCategoryParamList = {
  paramList(category: SettingsCategory): readonly ParamListItem[] {
    return CATEGORY[category].params;
  },
  // The "requestParams" argument of a category.
  request(category: SettingsCategory): ChannelValue {
    return Value.list(
      CATEGORY[category].params.map((item) =>
        typeof item === "string"
          ? Value.string(item)
          : Value.list([Value.string(item[0]), Value.bool(true)]),
      ),
    );
  },
};
