import { useState } from "react";
import { useTheme } from "@mui/material/styles";
import { useL10n } from "../../l10n/app_localizations";
import { useProvided, type ModelType } from "../../model/model_providers";
import { MENU_SHADOW } from "../../theme/theme_provider";
import { Typography, getCustomDecoration, outlineVariant } from "../../theme/style_helpers";
import { Clickable } from "../../widget/buttons";
import { useSize } from "../../utils/use_size";
import type { CategorisedSettingsModel } from "../categorised_settings_model";
import type { SettingsCategory } from "../settings_categories";
import { SettingUiConfig } from "./setting_ui_config";

export const CARD_MIN_STRIDE = 275;
export const MAX_CARD_COLUMNS = 6;

export interface CardsLayout {
  columns: number;
  cardWidth: number;
  cardHeight: number;
  columnStride: number;
  rowStride: number;
}

export const SettingsGridDelegate = {
  // Columns of at least 275 each, at most six; a grid narrower than one
  // column still gets one rather than none.
  getLayout(width: number): CardsLayout {
    const columns = Math.max(1, Math.min(MAX_CARD_COLUMNS, Math.floor(width / CARD_MIN_STRIDE)));
    const stride = width / columns;
    return {
      columns,
      cardWidth: stride - 8,
      cardHeight: stride / 2.1 + 8,
      columnStride: stride,
      rowStride: stride / 2.1 + 20,
    };
  },
};

// One card per category, in the list's order.
export function SettingsCardsGrid<M extends CategorisedSettingsModel>(props: {
  categories: readonly SettingsCategory[];
  model: ModelType<M>;
}) {
  const [ref, size] = useSize({ width: 800, height: 600 });
  const layout = SettingsGridDelegate.getLayout(size.width);
  const rows = Math.ceil(props.categories.length / layout.columns);
  return (
    <div
      ref={ref}
      data-key="settingsCardsGrid"
      data-columns={layout.columns}
      style={{
        position: "relative",
        width: "100%",
        height: rows === 0 ? 0 : (rows - 1) * layout.rowStride + layout.cardHeight,
      }}
    >
      {props.categories.map((category, i) => (
        <div
          key={category}
          style={{
            position: "absolute",
            left: (i % layout.columns) * layout.columnStride,
            top: Math.floor(i / layout.columns) * layout.rowStride,
            width: layout.cardWidth,
            height: layout.cardHeight,
          }}
        >
          <SettingsCard category={category} model={props.model} />
        </div>
      ))}
    </div>
  );
}

export function SettingsCard<M extends CategorisedSettingsModel>(props: {
  category: SettingsCategory;
  model: ModelType<M>;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useProvided(props.model);
  const [hovered, setHovered] = useState(false);
  const ui = SettingUiConfig.uiConfig(props.category, l10n, props.model);
  return (
    <Clickable
      testKey={`settingsCard_${props.category}`}
      label={ui.title.trim()}
      onTap={() => void model.setCurrentCategory(props.category)}
      onEnter={() => setHovered(true)}
      onExit={() => setHovered(false)}
      style={{
        ...getCustomDecoration(theme),
        boxSizing: "border-box",
        width: "100%",
        height: "100%",
        flexDirection: "column",
        gap: 12,
        padding: 16,
        overflow: "hidden",
        boxShadow: hovered ? `0 4px 12px ${MENU_SHADOW}` : "none",
        transition: "box-shadow 120ms",
      }}
    >
      <span style={{ display: "flex", alignItems: "center", gap: 12 }}>
        <span
          style={{
            width: 32,
            height: 32,
            flex: "none",
            borderRadius: 4,
            background: ui.backgroundTint,
            display: "inline-flex",
            alignItems: "center",
            justifyContent: "center",
          }}
        >
          {ui.icon()}
        </span>
        <span style={{ ...Typography.titleSmall(theme, 14), fontWeight: 600 }}>{ui.title}</span>
      </span>
      <span
        style={{
          ...Typography.bodySmall(theme, 12),
          color: outlineVariant(theme),
          display: "-webkit-box",
          WebkitLineClamp: 2,
          WebkitBoxOrient: "vertical",
          overflow: "hidden",
        }}
      >
        {ui.description}
      </span>
    </Clickable>
  );
}
