import { useRef } from "react";
import Menu from "@mui/material/Menu";
import MenuItem from "@mui/material/MenuItem";
import { useTheme } from "@mui/material/styles";
import { useL10n } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { useModel } from "../model/use_model";
import { ACCENT_BLUE } from "../theme/theme_provider";
import { Typography } from "../theme/style_helpers";
import { CheckIcon, ScreenshotMonitorIcon } from "../widget/icons";
import { MenuControllerExt, useMenuController } from "../widget/menus";
import { SCALING_OPTIONS, ScalingLocaleExt, ScalingModel } from "./scaling_model";
import { tapGroupProps } from "./tap_group";
import { ToolbarButton, type ToolbarAxis } from "./toolbar_button";

// The scaling choices in a menu at the button; the tick marks the one in force.
export function ScalingToolbarBtn({ axis }: { axis: ToolbarAxis }) {
  const l10n = useL10n();
  const theme = useTheme();
  const model = useModel(useProvided(ScalingModel));
  const controller = useMenuController();
  const anchor = useRef<HTMLSpanElement>(null);
  if (!model.isEnabled) return null;
  const text = Typography.bodySmall(theme, 12);
  return (
    <span ref={anchor} style={{ display: "inline-flex" }}>
      <ToolbarButton
        testKey="toolbarScalingButton"
        axis={axis}
        icon={ScreenshotMonitorIcon}
        showDropDownArrow
        pressed={controller.isOpen}
        tooltip={l10n.session_toolbar_scale}
        onTap={() => MenuControllerExt.toggle(controller)}
      />
      <Menu
        open={controller.isOpen && !!anchor.current}
        anchorEl={anchor.current}
        onClose={() => controller.close()}
        anchorOrigin={
          axis === "vertical"
            ? { vertical: "top", horizontal: "right" }
            : { vertical: "bottom", horizontal: "left" }
        }
        slotProps={{ paper: { ...tapGroupProps } as object }}
        MenuListProps={{ sx: { padding: "4px 0" } }}
      >
        {SCALING_OPTIONS.map((option, i) => (
          <MenuItem
            key={option}
            data-key={`scalingItem${i}`}
            role="menuitemradio"
            aria-checked={model.scaling === option}
            onClick={() => {
              model.setScaling(option);
              controller.close();
            }}
            sx={{ ...text, minHeight: 32, gap: 2, justifyContent: "space-between" }}
          >
            <span>{ScalingLocaleExt.localizedString(option, l10n)}</span>
            <span style={{ visibility: model.scaling === option ? "visible" : "hidden" }}>
              <CheckIcon size={14} color={ACCENT_BLUE} />
            </span>
          </MenuItem>
        ))}
      </Menu>
    </span>
  );
}
