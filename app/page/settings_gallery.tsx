import { useState } from "react";
import { useTheme } from "@mui/material/styles";
import { AppEngine } from "../app_engine";
import { FakeMessenger } from "../engine/fake_messenger";
import { useL10n } from "../l10n/app_localizations";
import { OutboundSettingsChannels } from "../model/channel_helper";
import { Model } from "../model/model";
import { ModelProviders, listening, useProvided } from "../model/model_providers";
import { useModel } from "../model/use_model";
import { AdvancedPage } from "../settings/common/advanced_page";
import { PolicyLockedBanner } from "../settings/common/policy_marks";
import {
  SettingsCheckbox,
  SettingsDropDown,
  SettingsInput,
} from "../settings/common/setting_controls";
import { SettingsCardsGrid } from "../settings/common/settings_cards_grid";
import { SettingsHeader, SettingsPageLayout } from "../settings/common/settings_header";
import { OutboundSettingsModel } from "../settings/outbound_settings_model";
import { SettingsCategories } from "../settings/settings_categories";
import type { SettingEnum } from "../settings/settings_enums";
import { Typography, outlineVariant } from "../theme/style_helpers";
import { FakeSettingsBridge, type FakeParam } from "../test_driver/fake_settings_bridge";

// Test-only: the viewer's settings area built from the common settings
// pieces, over a fake settings bridge: the cards, a category page with a
// value fixed by policy, and the advanced page. What the page writes shows
// in its log.

const bool = (value: string, extra: Partial<FakeParam> = {}): FakeParam => ({
  value,
  type: "bool",
  default: "1",
  description: "On or off",
  ...extra,
});

const PARAMS: Record<string, FakeParam> = {
  AudioVolume: { value: "50", type: "int", default: "100", description: "Volume, 0 to 100" },
  ClientCutText: bool("1", { locked: true, description: "Share the clipboard" }),
  EnableAnalytics: bool("0", { description: "Send anonymous usage data" }),
  HideScreenshots: bool("0", { default: "0", description: "Keep device previews blank" }),
  PasswordMasterTimeout: {
    value: "1800",
    type: "int",
    default: "900",
    description: "Seconds until the master password is asked again",
  },
  PasswordStore: {
    value: "Keychain",
    type: "enum",
    default: "Keychain",
    allowed: ["Keychain", "File", "None"],
    description: "Where remembered passwords are kept",
  },
  PasswordStoreOffer: bool("1", { description: "Offer to remember passwords" }),
  AutoReconnect: bool("1", { description: "Reconnect after a dropped connection" }),
  ColorLevel: {
    value: "full",
    type: "enum",
    default: "full",
    allowed: ["rgb111", "rgb222", "pal8", "full"],
    description: "Colours asked of the server",
  },
  Encryption: {
    value: "AlwaysOn",
    type: "enum",
    default: "Server",
    allowed: ["Server", "AlwaysMaximum", "AlwaysOn"],
    locked: true,
    description: "How connections are encrypted",
  },
  FullScreen: bool("0", { default: "0", description: "Open sessions full screen" }),
  KeepAliveInterval: {
    value: "10",
    type: "int",
    default: "10",
    description: "Seconds between keep-alive messages",
  },
  Log: {
    value: "*:file:100",
    type: "string",
    default: "*:stderr:30",
    description: "What is logged, where, and how much",
  },
  LogDir: { value: "", type: "string", default: "", description: "The log file's folder" },
  LogFile: { value: "", type: "string", default: "", description: "The log file's name" },
  PreferredEncoding: {
    value: "ZRLE",
    type: "enum",
    default: "ZRLE",
    allowed: ["ZRLE", "Hextile", "Raw", "Tight"],
    description: "The encoding asked first",
  },
  ProxyServer: {
    value: "<system>",
    type: "string",
    default: "<system>",
    description: "The proxy of outgoing connections",
  },
  Quality: {
    value: "High",
    type: "enum",
    default: "Auto",
    allowed: ["Auto", "Low", "Medium", "High"],
    description: "Picture quality",
  },
  Scaling: { value: "AspectFit", type: "string", default: "AspectFit", description: "Scaling" },
  Shared: bool("1", { description: "Share the desktop with other viewers" }),
  Theme: {
    value: "System",
    type: "enum",
    default: "System",
    allowed: ["System", "Light", "Dark"],
    description: "Light or dark",
  },
  UserName: { value: "", type: "string", default: "", description: "User name sent first" },
  VerifyId: {
    value: "2",
    type: "int",
    default: "2",
    description: "How unknown identities are handled",
  },
  ViewOnly: bool("0", { default: "0", description: "Send no keyboard or mouse events" }),
  WarnUnencrypted: bool("1", { locked: true, description: "Warn before unencrypted sessions" }),
};

const STORES: SettingEnum[] = ["Keychain", "File", "None"].map((value) => ({
  value,
  displayName: () => value,
}));

class GalleryLog extends Model {
  lines: string[] = [];
  add(line: string) {
    this.lines = [...this.lines, line];
    this.notify();
  }
}

function settingsGalleryModels() {
  const native = new FakeMessenger();
  const log = new GalleryLog();
  new FakeSettingsBridge(native, OutboundSettingsChannels, PARAMS, (l) => log.add(l));
  const model = new OutboundSettingsModel(new AppEngine({ messenger: native, log: () => {} }));
  return { model, log };
}

// The privacy page as the viewer's pages build theirs, with the clipboard
// fixed by policy.
function PrivacyPage() {
  const l10n = useL10n();
  return (
    <SettingsPageLayout>
      <SettingsCheckbox
        model={OutboundSettingsModel}
        label={l10n.settings_privacy_audio}
        param="AudioVolume"
        tickedValue="100"
        untickedValue="0"
      />
      <SettingsCheckbox
        model={OutboundSettingsModel}
        label={l10n.settings_privacy_copy_paste}
        param="ClientCutText"
      />
      <SettingsCheckbox
        model={OutboundSettingsModel}
        label={l10n.settings_privacy_hide_screenshots}
        param="HideScreenshots"
      />
      <SettingsDropDown
        model={OutboundSettingsModel}
        param="PasswordStore"
        choices={STORES}
        width={320}
        description="Where remembered passwords are kept"
      />
      <SettingsInput
        model={OutboundSettingsModel}
        param="PasswordMasterTimeout"
        maxWidth={320}
        showDescription
      />
    </SettingsPageLayout>
  );
}

function SettingsArea() {
  const model = useProvided(OutboundSettingsModel);
  const category = model.currentCategory;
  return (
    <>
      <PolicyLockedBanner model={OutboundSettingsModel} />
      {category === null ? (
        <SettingsCardsGrid
          categories={SettingsCategories.outboundCategories}
          model={OutboundSettingsModel}
        />
      ) : category === "outAdvanced" ? (
        <AdvancedPage model={OutboundSettingsModel} />
      ) : category === "outPrivacy" ? (
        <PrivacyPage />
      ) : null}
    </>
  );
}

export function SettingsGallery() {
  const theme = useTheme();
  const l10n = useL10n();
  const [{ model, log }] = useState(settingsGalleryModels);
  useModel(log);
  return (
    <ModelProviders models={[listening(OutboundSettingsModel, model)]}>
      <main
        data-key="settingsGallery"
        style={{
          padding: "16px 24px",
          height: "100vh",
          boxSizing: "border-box",
          display: "flex",
          flexDirection: "column",
          gap: 16,
          background: theme.app.scheme.surface,
          color: theme.app.text.bodySmall.color,
        }}
      >
        <SettingsHeader headerTitle={l10n.outbound_settings_title} model={OutboundSettingsModel} />
        <SettingsArea />
        <div
          data-key="settingsGalleryLog"
          style={{ ...Typography.bodySmall(theme, 11), color: outlineVariant(theme) }}
        >
          {log.lines.join(" | ")}
        </div>
      </main>
    </ModelProviders>
  );
}
