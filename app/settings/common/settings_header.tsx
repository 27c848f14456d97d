import type { ReactNode } from "react";
import { useTheme, type Theme } from "@mui/material/styles";
import { useL10n } from "../../l10n/app_localizations";
import { useProvided, type ModelType } from "../../model/model_providers";
import { Typography, accent, outlineVariant } from "../../theme/style_helpers";
import { Clickable } from "../../widget/buttons";
import type { CategorisedSettingsModel } from "../categorised_settings_model";
import { SettingUiConfig } from "./setting_ui_config";

const headingStyle = (theme: Theme) => ({
  ...Typography.headlineLarge(theme, 24),
  margin: 0,
  fontWeight: 600,
});

// A settings page's title alone.
export function SettingsTitle(props: { title: string }) {
  const theme = useTheme();
  return (
    <h1 data-key="settingsHeaderTitle" style={{ ...headingStyle(theme), width: "100%" }}>
      {props.title}
    </h1>
  );
}

// The area's title over its cards, with the area's own control beside it;
// on a category page, the way back to the cards and the category's heading
// with its own control.
export function SettingsHeader<M extends CategorisedSettingsModel>(props: {
  headerTitle: string;
  model: ModelType<M>;
  action?: ReactNode;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useProvided(props.model);
  const category = model.currentCategory;
  const heading = headingStyle(theme);
  if (category === null && props.action)
    return (
      <div style={{ display: "flex", alignItems: "center", gap: 16 }}>
        <h1 data-key="settingsHeaderTitle" style={{ ...heading, flex: 1 }}>
          {props.headerTitle}
        </h1>
        {props.action}
      </div>
    );
  if (category === null) return <SettingsTitle title={props.headerTitle} />;
  const ui = SettingUiConfig.uiConfig(category, l10n, props.model);
  const crumb = Typography.bodySmall(theme, 14);
  return (
    <div data-key="settingsHeader" style={{ display: "flex", flexDirection: "column", gap: 8 }}>
      <nav style={{ display: "flex", alignItems: "center", gap: 6, ...crumb }}>
        <Clickable
          testKey="settingsBreadcrumbHome"
          label={props.headerTitle}
          onTap={() => void model.setCurrentCategory(null)}
          style={{ ...crumb, color: outlineVariant(theme) }}
        >
          {props.headerTitle}
        </Clickable>
        <span aria-hidden="true" style={{ color: outlineVariant(theme) }}>
          »
        </span>
        <span data-key="settingsBreadcrumbCategory" style={{ color: accent(theme) }}>
          {ui.navTitle}
        </span>
      </nav>
      <div
        style={{
          display: "flex",
          alignItems: "center",
          gap: 16,
          width: "100%",
          maxWidth: ui.maxWidth,
          minHeight: 36,
        }}
      >
        <h1 data-key="settingsCategoryTitle" style={{ ...heading, flex: 1 }}>
          {ui.title}
        </h1>
        {ui.trailingWidget}
      </div>
    </div>
  );
}

// The controls of a category page, one under the other.
export function SettingsPageLayout(props: { children?: ReactNode; testKey?: string }) {
  return (
    <div
      data-key={props.testKey}
      style={{ display: "flex", flexDirection: "column", gap: 16, width: "100%" }}
    >
      {props.children}
    </div>
  );
}
