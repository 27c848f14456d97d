import { useEffect, useRef, useState, type ReactNode } from "react";
import Menu from "@mui/material/Menu";
import MenuItem from "@mui/material/MenuItem";
import { useTheme } from "@mui/material/styles";
import type { DeviceViewModel } from "./device_view_model";
import { FavoritesModel, type TreeNode } from "./favorites_model";
import { KeepwayModel } from "./keepway_model";
import { SearchMenuModel } from "../search/search_menu_model";
import { useL10n } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { AppNavigationViewModel } from "../navigation/app_navigation_view_model";
import { DeviceSettingsDialog } from "../settings/device/device_settings_dialog";
import { DeviceSettingsModel, showDeviceSettings } from "../settings/device_settings_model";
import { Typography } from "../theme/style_helpers";
import { useDialogs } from "../popup/dialog_host";
import { showMessageDialog } from "../popup/message_dialog";

export const DEVICE_MENU_WIDTH = 150;
// A tile's size: the menu moves by it when it would pass the window's edge.
const SHIFT_LEFT = 131;
const SHIFT_UP = 106;

export interface MenuPoint {
  x: number;
  y: number;
}

// Where the menu opens for a button at (left, top): at the button, moved
// left or up by a tile when a tile from there would pass the window's edge.
export function deviceMenuPosition(
  button: { left: number; top: number },
  window: { width: number; height: number },
): MenuPoint {
  return {
    x: button.left + SHIFT_LEFT > window.width ? button.left - SHIFT_LEFT : button.left,
    y: button.top + SHIFT_UP > window.height ? button.top - SHIFT_UP : button.top,
  };
}

// What a row or tile hands its menu.
export interface DeviceMenuActions {
  onConnect: () => void;
  onRename: () => void;
}

// The favourites folders as a tree of entries: a folder with sub-folders
// is a submenu (its name and "..."), itself choosable.
function FolderEntries(props: {
  nodes: readonly TreeNode[];
  onChoose: (node: TreeNode) => void;
  testKey: string;
}) {
  const [open, setOpen] = useState<{ node: TreeNode; anchor: HTMLElement } | null>(null);
  const text = Typography.bodySmall(useTheme(), 12);
  return (
    <>
      {props.nodes.map((node) => (
        <MenuItem
          key={node.id}
          data-key={`${props.testKey}_${node.name}`}
          sx={{ ...text, minHeight: 30 }}
          onClick={() => props.onChoose(node)}
          onMouseEnter={(e) =>
            setOpen(node.children.length > 0 ? { node, anchor: e.currentTarget } : null)
          }
        >
          {node.children.length > 0 ? `${node.name}...` : node.name}
        </MenuItem>
      ))}
      {open && (
        <Menu
          open
          anchorEl={open.anchor}
          onClose={() => setOpen(null)}
          anchorOrigin={{ vertical: "top", horizontal: "right" }}
          MenuListProps={{ sx: { padding: 0 } }}
          sx={{ pointerEvents: "none" }}
          slotProps={{ paper: { sx: { pointerEvents: "auto", minWidth: DEVICE_MENU_WIDTH } } }}
          hideBackdrop
          disableAutoFocus
        >
          <FolderEntries
            nodes={open.node.children}
            onChoose={props.onChoose}
            testKey={props.testKey}
          />
        </Menu>
      )}
    </>
  );
}

// The options menu of one device: connect, rename, delete (the user's own
// entries only, after a question), its settings dialog, and the favourites
// entries while the favourites panel shows.
export function DeviceOptionsMenu(
  props: DeviceMenuActions & {
    device: DeviceViewModel;
    at: MenuPoint | null;
    onClose: () => void;
    // Escape: the focus goes back where it was when the menu opened.
    onEscape?: () => void;
    testKey: string;
  },
) {
  const theme = useTheme();
  const l10n = useL10n();
  const dialogs = useDialogs();
  const keepway = useProvided(KeepwayModel);
  const searchMenu = useProvided(SearchMenuModel);
  const favorites = useProvided(FavoritesModel);
  const nav = useProvided(AppNavigationViewModel);
  const deviceSettings = useProvided(DeviceSettingsModel);
  const [folders, setFolders] = useState<HTMLElement | null>(null);
  const { device } = props;
  const text = Typography.bodySmall(theme, 12);
  const favoritesShown = nav.kwExtraPage === "favorites";
  const close = () => {
    setFolders(null);
    props.onClose();
    // The menu gives the focus up as it goes.
    (document.activeElement as HTMLElement | null)?.blur?.();
  };
  const entry = (key: string, label: string, action: () => void): ReactNode => (
    <MenuItem
      key={key}
      data-key={`${props.testKey}_${key}`}
      sx={{ ...text, minHeight: 30 }}
      onClick={action}
    >
      {label}
    </MenuItem>
  );
  const entries: ReactNode[] = [
    entry("connect", l10n.kw_device_options_connect, () => {
      props.onConnect();
      close();
    }),
    entry("rename", l10n.file_manager_explorer_context_menu_rename, () => {
      props.onRename();
      close();
    }),
  ];
  if (device.notInTeam)
    entries.push(
      entry("delete", l10n.kw_device_options_delete, () => {
        close();
        void (async () => {
          const answer = await showMessageDialog(
            dialogs,
            l10n.remove_device_confirmation(device.name),
            "question",
            { destructive: true },
          );
          if (answer === "yes" && (await keepway.removeServer(device.uuid)))
            searchMenu.removeServer(device.uuid);
        })();
      }),
    );
  entries.push(
    entry("properties", l10n.kw_device_options_properties, () => {
      close();
      void showDeviceSettings(
        device.uuid,
        deviceSettings,
        dialogs,
        (done) => <DeviceSettingsDialog onClose={done} />,
        () => void keepway.reloadDeviceList(),
      ).catch(() => undefined);
    }),
  );
  if (favoritesShown && favorites.rootNode.children.length > 0)
    entries.push(
      <MenuItem
        key="addToFavorites"
        data-key={`${props.testKey}_addToFavorites`}
        sx={{ ...text, minHeight: 30 }}
        onClick={(e) => setFolders(e.currentTarget)}
        onMouseEnter={(e) => setFolders(e.currentTarget)}
      >
        {l10n.kw_device_options_add_to_favorites}
      </MenuItem>,
    );
  if (favoritesShown && favorites.selectedId !== "")
    entries.push(
      entry("removeFromFavorites", l10n.kw_device_options_remove_from_favorites, () => {
        keepway.selectedDevice = device;
        device.removeFromFavorites();
        void keepway.listServers().finally(close);
      }),
    );
  return (
    <Menu
      open={props.at !== null}
      onClose={(_, reason) => {
        close();
        if (reason === "escapeKeyDown") props.onEscape?.();
      }}
      anchorReference="anchorPosition"
      anchorPosition={props.at ? { top: props.at.y, left: props.at.x } : undefined}
      // The focus leaves with the menu; brought back to the button it would
      // end a rename that the menu started.
      disableRestoreFocus
      MenuListProps={{ sx: { padding: 0, width: DEVICE_MENU_WIDTH } }}
      data-key={`${props.testKey}_menu`}
    >
      {entries}
      {folders && (
        <Menu
          open
          anchorEl={folders}
          onClose={() => setFolders(null)}
          anchorOrigin={{ vertical: "top", horizontal: "right" }}
          MenuListProps={{ sx: { padding: 0 } }}
          slotProps={{ paper: { sx: { minWidth: DEVICE_MENU_WIDTH } } }}
          disableAutoFocus
        >
          <FolderEntries
            nodes={favorites.rootNode.children}
            testKey={`${props.testKey}_folder`}
            onChoose={(node) => {
              keepway.selectedDevice = device;
              device.addToFavorites(node.id);
              close();
            }}
          />
        </Menu>
      )}
    </Menu>
  );
}

// The options button with its menu: the button opens or closes it.
export function KeepwayMenuAnchor(
  props: DeviceMenuActions & {
    device: DeviceViewModel;
    testKey: string;
    button: (open: boolean) => ReactNode;
    // The menu a list row's menu key opens.
    rowMenu?: boolean;
  },
) {
  const [at, setAt] = useState<MenuPoint | null>(null);
  const anchor = useRef<HTMLSpanElement>(null);
  // The row or button that had the focus when the menu opened; given it
  // back after Escape once the menu, and its focus trap, have gone.
  const opener = useRef<HTMLElement | null>(null);
  const refocus = useRef(false);
  useEffect(() => {
    if (at || !refocus.current) return;
    refocus.current = false;
    opener.current?.focus();
  }, [at]);
  // Events inside the menu (a portal) would bubble to the row or tile in
  // the component tree: they stop at its wrapper.
  const stop = (e: React.SyntheticEvent) => e.stopPropagation();
  return (
    <>
      <span
        ref={anchor}
        role="button"
        tabIndex={0}
        aria-label={useL10n().kw_device_options}
        data-key={props.testKey}
        data-row-menu={props.rowMenu || undefined}
        aria-haspopup="menu"
        style={{ display: "inline-flex", cursor: "pointer" }}
        onPointerDown={(e) => e.stopPropagation()}
        onDoubleClick={(e) => e.stopPropagation()}
        onClick={(e) => {
          e.stopPropagation();
          if (at) return setAt(null);
          opener.current = document.activeElement as HTMLElement | null;
          const box = anchor.current!.getBoundingClientRect();
          setAt(deviceMenuPosition(box, { width: window.innerWidth, height: window.innerHeight }));
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter" || e.key === " ") {
            e.preventDefault();
            e.currentTarget.click();
          }
        }}
      >
        {props.button(at !== null)}
      </span>
      <span onClick={stop} onDoubleClick={stop} onPointerDown={stop} onPointerUp={stop}>
        {/* Built only while open: a grid builds a menu for every tile it shows. */}
        {at && (
          <DeviceOptionsMenu
            device={props.device}
            at={at}
            onClose={() => setAt(null)}
            onEscape={() => (refocus.current = true)}
            onConnect={props.onConnect}
            onRename={props.onRename}
            testKey={`${props.testKey}Menu`}
          />
        )}
      </span>
    </>
  );
}
