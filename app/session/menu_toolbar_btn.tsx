import { useRef } from "react";
import Menu from "@mui/material/Menu";
import MenuItem from "@mui/material/MenuItem";
import { useTheme } from "@mui/material/styles";
import type { AppEngine } from "../app_engine";
import { useL10n, type AppLocalizations } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { useModel } from "../model/use_model";
import { useDialogs } from "../popup/dialog_host";
import { Typography } from "../theme/style_helpers";
import { MoreIcon } from "../widget/icons";
import { MenuControllerExt, useMenuController } from "../widget/menus";
import { SendClipboardKeystrokesModel } from "./send_clipboard_keystrokes_model";
import { SendPasswordKeystrokesModel } from "./send_password_keystrokes_model";
import { SessionInfoDialog } from "./session_info_dialog";
import { SessionInfoModel } from "./session_info_model";
import { ToolbarButton, type ToolbarAxis } from "./toolbar_button";
import { ToolbarItemsModel } from "./toolbar_items_model";

export const MENU_ENTRIES = [
  "settings",
  "sessionInfo",
  "sendPasswdKeystrokes",
  "sendClipboardKeystrokes",
] as const;
export type MenuEntry = (typeof MENU_ENTRIES)[number];

function entryText(entry: MenuEntry, l10n: AppLocalizations): string {
  switch (entry) {
    case "settings":
      return l10n.menu_settings;
    case "sessionInfo":
      return l10n.menu_about_this_session;
    case "sendPasswdKeystrokes":
      return l10n.menu_send_passwd_keystrokes;
    case "sendClipboardKeystrokes":
      return l10n.menu_send_clipboard_keystrokes;
  }
}

// The pinned toolbar's menu. The settings entry stays beside the native
// Properties item: the page's dialog applies each change at once. The
// native modules' toolbar items follow the page's own entries.
export function MenuToolbarBtn(props: {
  axis: ToolbarAxis;
  engine: AppEngine;
  showSettings: () => void;
}) {
  const l10n = useL10n();
  const theme = useTheme();
  const dialogs = useDialogs();
  const controller = useMenuController();
  const anchor = useRef<HTMLSpanElement>(null);
  const passwd = useModel(useProvided(SendPasswordKeystrokesModel));
  const clipboard = useModel(useProvided(SendClipboardKeystrokesModel));
  const sessionInfo = useProvided(SessionInfoModel);
  const nativeItems = useModel(useProvided(ToolbarItemsModel));
  const shown = (entry: MenuEntry): boolean => {
    switch (entry) {
      case "settings":
      case "sessionInfo":
        return true;
      case "sendPasswdKeystrokes":
        return passwd.isEnabled;
      case "sendClipboardKeystrokes":
        return clipboard.isEnabled;
    }
  };
  const activate = (entry: MenuEntry) => {
    switch (entry) {
      case "settings":
        props.showSettings();
        break;
      case "sessionInfo":
        void SessionInfoDialog.show(dialogs, sessionInfo, props.engine.messenger, props.engine.log);
        break;
      case "sendPasswdKeystrokes":
        void passwd.sendPasswordKeystrokes();
        break;
      case "sendClipboardKeystrokes":
        void clipboard.sendClipboardKeystrokes();
        break;
    }
  };
  return (
    <span ref={anchor} style={{ display: "inline-flex" }}>
      <ToolbarButton
        testKey="toolbarMenuButton"
        axis={props.axis}
        icon={MoreIcon}
        pressed={controller.isOpen}
        tooltip={l10n.session_toolbar_menu}
        onTap={() => MenuControllerExt.toggle(controller)}
      />
      <Menu
        open={controller.isOpen && !!anchor.current}
        anchorEl={anchor.current}
        onClose={() => controller.close()}
        anchorOrigin={{ vertical: "bottom", horizontal: "left" }}
        slotProps={{ paper: { sx: { marginLeft: "-18px", marginTop: "9px" } } }}
        MenuListProps={{ sx: { padding: "4px 0" } }}
      >
        {MENU_ENTRIES.filter(shown).map((entry) => (
          <MenuItem
            key={entry}
            data-key={`toolbarMenu_${entry}`}
            onClick={() => {
              controller.close();
              activate(entry);
            }}
            sx={{ ...Typography.bodySmall(theme, 13), minHeight: 32 }}
          >
            {entryText(entry, l10n)}
          </MenuItem>
        ))}
        {nativeItems.items.map((item) => (
          <MenuItem
            key={`native_${item.action}`}
            data-key={`toolbarMenu_${item.action}`}
            disabled={!item.enabled}
            onClick={() => {
              controller.close();
              void nativeItems.choose(item.action);
            }}
            sx={{ ...Typography.bodySmall(theme, 13), minHeight: 32 }}
          >
            {item.label}
          </MenuItem>
        ))}
      </Menu>
    </span>
  );
}
