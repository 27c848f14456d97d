import { useState, type ReactNode } from "react";
import { useTheme } from "@mui/material/styles";
import { useL10n, type AppLocalizations } from "../../l10n/app_localizations";
import { useProvided } from "../../model/model_providers";
import { useModel } from "../../model/use_model";
import { Typography, outline } from "../../theme/style_helpers";
import { Clickable } from "../../widget/buttons";
import { dialogBackground } from "../../widget/dialog_frame";
import { useDialogKeys } from "../../widget/dialog_keys";
import {
  ClearIcon,
  LaptopIcon,
  PanoramaIcon,
  ShieldIcon,
  ShieldLockIcon,
} from "../../widget/icons";
import { SidebarTab } from "../../widget/side_bar";
import { PolicyLockedBanner } from "../common/policy_marks";
import { DeviceSettingsModel } from "../device_settings_model";
import {
  DeviceAdvancedPage,
  GeneralPage,
  OptionsPage,
  SecurityPage,
} from "./device_settings_pages";

export enum DeviceSettingsTab {
  general = "general",
  security = "security",
  options = "options",
  advanced = "advanced",
}

export const DEVICE_SETTINGS_TABS: readonly DeviceSettingsTab[] = [
  DeviceSettingsTab.general,
  DeviceSettingsTab.security,
  DeviceSettingsTab.options,
  DeviceSettingsTab.advanced,
];

export const DeviceSettingsTabLabel = {
  getLocalizedString(tab: DeviceSettingsTab, l10n: AppLocalizations): string {
    switch (tab) {
      case DeviceSettingsTab.general:
        return l10n.device_settings_general;
      case DeviceSettingsTab.security:
        return l10n.device_settings_security;
      case DeviceSettingsTab.options:
        return l10n.device_settings_options;
      case DeviceSettingsTab.advanced:
        return l10n.device_settings_advanced;
    }
  },
  iconData(tab: DeviceSettingsTab): (p: { size?: number; color?: string }) => ReactNode {
    switch (tab) {
      case DeviceSettingsTab.general:
        return LaptopIcon;
      case DeviceSettingsTab.security:
        return ShieldIcon;
      case DeviceSettingsTab.options:
        return PanoramaIcon;
      case DeviceSettingsTab.advanced:
        return ShieldLockIcon;
    }
  },
};

export const DEVICE_SETTINGS_WIDTH = 596;
export const DEVICE_SETTINGS_HEIGHT = 400;
const TAB_COLUMN_WIDTH = 150;

export function contentForDeviceSettings(tab: DeviceSettingsTab) {
  switch (tab) {
    case DeviceSettingsTab.general:
      return <GeneralPage />;
    case DeviceSettingsTab.security:
      return <SecurityPage />;
    case DeviceSettingsTab.options:
      return <OptionsPage />;
    case DeviceSettingsTab.advanced:
      return <DeviceAdvancedPage />;
  }
}

export function DeviceSettingsContentHeader(props: {
  tab: DeviceSettingsTab;
  onClose: () => void;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  return (
    <div style={{ display: "flex", alignItems: "center", height: 28, marginBottom: 12 }}>
      <span
        data-key={`deviceSettingsTitle_${props.tab}`}
        style={{ ...Typography.titleMedium(theme, 16), flex: 1 }}
      >
        {DeviceSettingsTabLabel.getLocalizedString(props.tab, l10n)}
      </span>
      <Clickable
        testKey={`deviceSettingsClose_${props.tab}`}
        label={l10n.btn_close}
        onTap={props.onClose}
        style={{ padding: 4, color: Typography.bodySmall(theme).color }}
      >
        <ClearIcon size={16} />
      </Clickable>
    </div>
  );
}

// The tabs at the left, the current tab's page at the right. Every page is
// made once and kept while the dialog is open, so a page keeps its own
// choices (the scaling page's) when another tab is shown.
export function DeviceSettings(props: { onClose: () => void }) {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useModel(useProvided(DeviceSettingsModel));
  const [current, setCurrent] = useState(DeviceSettingsTab.general);
  // Escape closes as the close button does; Enter stays with the fields.
  const keys = useDialogKeys({ onCancel: props.onClose, focusField: false });
  const choose = (tab: DeviceSettingsTab) => {
    if (tab === current) return;
    // The advanced page's search starts afresh on its next showing.
    model.resetFilterString();
    setCurrent(tab);
  };
  return (
    <div
      {...keys}
      data-key="deviceSettings"
      data-tab={current}
      style={{
        width: DEVICE_SETTINGS_WIDTH,
        height: DEVICE_SETTINGS_HEIGHT,
        display: "flex",
        background: dialogBackground(theme),
        borderRadius: 4,
        overflow: "hidden",
        color: Typography.bodySmall(theme).color,
      }}
    >
      <div
        style={{
          width: TAB_COLUMN_WIDTH,
          flex: "none",
          padding: "16px 8px",
          boxSizing: "border-box",
          display: "flex",
          flexDirection: "column",
          gap: 4,
        }}
      >
        {DEVICE_SETTINGS_TABS.map((tab) => (
          // The side bar's entries are wider than this column.
          <div key={tab} style={{ width: "100%", overflow: "hidden", borderRadius: 4 }}>
            <SidebarTab
              testKey={`deviceSettingsTab_${tab}`}
              icon={DeviceSettingsTabLabel.iconData(tab)}
              label={DeviceSettingsTabLabel.getLocalizedString(tab, l10n)}
              selected={tab === current}
              highlight
              collapsed={false}
              onTap={() => choose(tab)}
            />
          </div>
        ))}
      </div>
      <div style={{ width: 1, flex: "none", background: outline(theme) }} />
      <div
        style={{
          flex: 1,
          minWidth: 0,
          display: "flex",
          flexDirection: "column",
          padding: "16px 16px 12px",
          boxSizing: "border-box",
        }}
      >
        {DEVICE_SETTINGS_TABS.map((tab) => (
          <div
            key={tab}
            data-key={`deviceSettingsPage_${tab}`}
            style={{
              display: tab === current ? "flex" : "none",
              flexDirection: "column",
              flex: 1,
              minHeight: 0,
            }}
          >
            <DeviceSettingsContentHeader tab={tab} onClose={props.onClose} />
            <div style={{ flex: 1, minHeight: 0, display: "flex", flexDirection: "column" }}>
              {contentForDeviceSettings(tab)}
            </div>
          </div>
        ))}
        <div style={{ marginTop: 8 }}>
          <PolicyLockedBanner model={DeviceSettingsModel} />
        </div>
      </div>
    </div>
  );
}

export function DeviceSettingsDialog(props: { onClose: () => void }) {
  return <DeviceSettings onClose={props.onClose} />;
}
