import { useTheme } from "@mui/material/styles";
import { useL10n } from "../../l10n/app_localizations";
import { useProvided, type ModelType } from "../../model/model_providers";
import { CustomColors, Typography, outlineVariant } from "../../theme/style_helpers";
import { InfoIcon, LockIcon } from "../../widget/icons";
import { CustomHoverTooltip } from "../../widget/indicators";
import type { SettingsModel } from "../settings_model";

export function anyPolicyLocked(model: SettingsModel): boolean {
  for (const p of model.paramMap.values()) if (p.isPolicyLocked) return true;
  return false;
}

// Says that some of the settings shown are fixed by policy.
export function PolicyLockedBanner<M extends SettingsModel>(props: { model: ModelType<M> }) {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useProvided(props.model);
  if (!anyPolicyLocked(model)) return null;
  const color = CustomColors.warningBannerText(theme);
  return (
    <div
      data-key="policyLockedBanner"
      role="status"
      style={{
        ...Typography.bodySmall(theme, 13),
        color,
        background: CustomColors.warningBannerBg(theme),
        height: 32,
        boxSizing: "border-box",
        padding: "0 12px",
        borderRadius: 4,
        display: "flex",
        alignItems: "center",
        gap: 8,
      }}
    >
      <LockIcon size={16} color={color} />
      {l10n.policy_locked_banner}
    </div>
  );
}

// A parameter's description on hover; for one fixed by policy, a lock that
// says so instead.
export function SettingDescriptionTooltipRegion(props: {
  description: string;
  iconColor?: string;
  isPolicyLocked: boolean;
  testKey?: string;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const color = props.iconColor ?? outlineVariant(theme);
  return (
    <CustomHoverTooltip
      testKey={props.testKey}
      cursor="help"
      message={props.isPolicyLocked ? l10n.setting_policy_locked_desc : props.description}
    >
      <span
        tabIndex={0}
        aria-label={props.isPolicyLocked ? l10n.setting_policy_locked_desc : props.description}
        data-locked={props.isPolicyLocked}
        style={{ display: "inline-flex", width: 16, height: 16, flex: "none" }}
      >
        {props.isPolicyLocked ? (
          <LockIcon size={16} color={color} />
        ) : (
          <InfoIcon size={16} color={color} />
        )}
      </span>
    </CustomHoverTooltip>
  );
}
