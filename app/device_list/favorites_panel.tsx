import { useEffect, useRef, useState, type ReactNode } from "react";
import Menu from "@mui/material/Menu";
import MenuItem from "@mui/material/MenuItem";
import { useTheme } from "@mui/material/styles";
import { useL10n } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { useModel } from "../model/use_model";
import { useDialogs } from "../popup/dialog_host";
import { showMessageDialog } from "../popup/message_dialog";
import { Typography, outlineVariant } from "../theme/style_helpers";
import { DANGER_RED } from "../theme/theme_provider";
import { Clickable } from "../widget/buttons";
import { TolmarCheckbox } from "../widget/check_controls";
import { ClearIcon } from "../widget/icons";
import { ExtraSideItemTextField, KWExtraSideLayout } from "../widget/kw_extra_side_layout";
import { DeviceDragModel } from "./device_drag";
import { dropTargetProps, useLongPress } from "./drag_handlers";
import { FavoritesModel, NEW_NODE_ID, ROOT_ID, type TreeNode } from "./favorites_model";
import { KeepwayModel } from "./keepway_model";
import {
  NestedArrowIcon,
  ScopeItemLayout,
  ScopeItemNameIcon,
  ScopesDropdownArrow,
} from "./scopes_sidebar";

const INDENT_PER_LEVEL = 25;

interface MenuAt {
  x: number;
  y: number;
  node: TreeNode | null;
}

// Asks before folders go; true on yes.
async function confirmDelete(
  dialogs: ReturnType<typeof useDialogs>,
  l10n: ReturnType<typeof useL10n>,
): Promise<boolean> {
  return (
    (await showMessageDialog(dialogs, l10n.remove_favorite_confirmation_title, "question")) ===
    "yes"
  );
}

// Where a dragged folder may go: not below itself, not where it already is.
function canMoveTo(folder: TreeNode, to: TreeNode): boolean {
  return !to.isInside(folder) && folder.parent !== to;
}

function FavoriteItem(props: { node: TreeNode; depth: number; onMenu: (m: MenuAt) => void }) {
  const theme = useTheme();
  const l10n = useL10n();
  const favorites = useProvided(FavoritesModel);
  const keepway = useProvided(KeepwayModel);
  const drag = useModel(useProvided(DeviceDragModel));
  const { node } = props;
  const naming = node.id === NEW_NODE_ID;
  const editing = naming || favorites.editingId === node.id;
  const selected = favorites.selectedId === node.id;
  const topLevel = node.parent === favorites.rootNode;
  // Held, a folder lifts to be moved onto another one (or onto "All
  // devices", to the top level); not while it is named or ticked.
  const lift = useLongPress(drag, () => {
    if (editing || favorites.bulkSelecting) return false;
    drag.startFolder(node);
  });
  const icon = topLevel ? (
    <ScopeItemNameIcon key="icon" letter={naming ? "" : ([...node.name][0] ?? "").toUpperCase()} />
  ) : (
    <NestedArrowIcon key="icon" />
  );
  const prefix = favorites.bulkSelecting
    ? [
        <TolmarCheckbox
          key="tick"
          testKey={`favoriteTick_${node.name}`}
          value={node.selected}
          scale={16 / 18}
          onChanged={(v) => favorites.updateBulkSelection(node, v)}
        />,
        icon,
      ]
    : [icon];
  const nameField = editing ? (
    <ExtraSideItemTextField
      initialText={naming ? "" : node.name}
      onCancel={() => {
        if (naming) favorites.removeNodeFromTree(node);
        else favorites.clearCurrentlyEditingFavorite();
      }}
      onSubmit={(text) => {
        if (naming) {
          const parent = node.parent!;
          favorites.removeNodeFromTree(node);
          void favorites.createFavorite(parent, text);
        } else {
          favorites.clearCurrentlyEditingFavorite();
          void favorites.editFavoriteName(node, text);
        }
      }}
    />
  ) : undefined;
  return (
    <div style={{ marginLeft: INDENT_PER_LEVEL * props.depth }}>
      <ScopeItemLayout
        testKey={`favoriteItem_${node.name || node.id}`}
        selected={selected}
        highlighted={drag.item !== null && drag.target === node.id}
        name={node.name}
        prefix={prefix}
        nameField={nameField}
        action={() => {
          if (editing) return;
          if (selected) {
            favorites.clearSelected();
            void keepway.selectFavorite("");
          } else {
            favorites.updateSelected(node.id);
            void keepway.selectFavorite(node.id);
          }
        }}
        suffix={
          node.children.length > 0 ? (
            <ScopesDropdownArrow
              testKey={`favoriteArrow_${node.name}`}
              up={favorites.treeController.isExpanded(node)}
              onTap={() => favorites.treeController.toggleExpansion(node)}
            />
          ) : undefined
        }
        onContextMenu={(e) => {
          e.preventDefault();
          e.stopPropagation();
          props.onMenu({ x: e.clientX, y: e.clientY, node });
        }}
        rowProps={{
          ...lift,
          ...dropTargetProps(drag, node.id, (device) => device.addToFavorites(node.id), {
            onFolder: (folder) => void favorites.moveFavorite(folder, node),
            acceptsFolder: (folder) => canMoveTo(folder, node),
          }),
        }}
      />
      {editing && (
        <div
          style={{
            ...Typography.labelSmall(theme, 10),
            color: outlineVariant(theme),
            margin: "2px 0 4px 40px",
          }}
        >
          ↳ {l10n.side_bar_favorites_text_field_instructions}
        </div>
      )}
    </div>
  );
}

// The body of the "Favorites" panel: all devices, the folder tree, its
// menus and the bulk-delete footer.
export function Favorite() {
  const theme = useTheme();
  const l10n = useL10n();
  const dialogs = useDialogs();
  const favorites = useModel(useProvided(FavoritesModel));
  const keepway = useProvided(KeepwayModel);
  const drag = useModel(useProvided(DeviceDragModel));
  useModel(favorites.treeController);
  const [menu, setMenu] = useState<MenuAt | null>(null);
  // Where the keyboard was when the menu opened: it goes back there when
  // the menu is left without a choice (Escape, a click outside).
  const opener = useRef<HTMLElement | null>(null);
  const openMenu = (at: MenuAt) => {
    // A right click in the open menu moves it; the keyboard came from before.
    if (menu === null)
      opener.current =
        document.activeElement instanceof HTMLElement ? document.activeElement : null;
    setMenu(at);
  };

  useEffect(() => {
    void keepway.initDeviceList();
  }, [keepway]);

  // A refused request: the tree is already back as stored; say why.
  const failure = favorites.failure;
  useEffect(() => {
    if (failure === null) return;
    favorites.clearFailure();
    void showMessageDialog(dialogs, failure, "error");
  }, [failure, favorites, dialogs]);

  const closeThen = (act: () => void) => () => {
    setMenu(null);
    act();
  };
  const deleteOne = async (node: TreeNode) => {
    if (!(await confirmDelete(dialogs, l10n))) return;
    if (favorites.selectedId === node.id) void keepway.selectFavorite("");
    await favorites.deleteFavorite(node);
  };
  const deleteTicked = async () => {
    if (!(await confirmDelete(dialogs, l10n))) return;
    if (favorites.bulkSelectionsContainsCurrentSelection()) void keepway.selectFavorite("");
    favorites.setBulkSelecting(false);
    await favorites.deleteBulkSelectedFavorites();
  };

  const bulk = favorites.bulkSelecting;
  const entries: ReactNode[] = [];
  const entry = (key: string, text: string, act: () => void) =>
    entries.push(
      <MenuItem
        key={key}
        data-key={key}
        disabled={bulk}
        onClick={closeThen(act)}
        sx={{ minHeight: 27 }}
      >
        <span style={Typography.labelMedium(theme)}>{text}</span>
      </MenuItem>,
    );
  const target = menu?.node ?? null;
  if (menu && target === null) {
    entry("favoritesMenuAdd", l10n.side_bar_context_menu_add, () =>
      favorites.addNewEditableNode(favorites.rootNode),
    );
    entry("favoritesMenuBulkDelete", l10n.side_bar_context_menu_bulk_delete, () =>
      favorites.setBulkSelecting(true),
    );
  } else if (target) {
    entry("favoritesMenuAddNested", l10n.side_bar_context_menu_add_nested, () =>
      favorites.addNewEditableNode(target),
    );
    entry("favoritesMenuRename", l10n.file_manager_explorer_context_menu_rename, () =>
      favorites.updateCurrentlyEditingFavorite(target.id),
    );
    entry("favoritesMenuDelete", l10n.side_bar_context_menu_delete, () => void deleteOne(target));
  }

  const rows = favorites.treeController.visible();
  const body = (
    <div
      data-key="favoritesPanel"
      style={{ minHeight: "100%", display: "flex", flexDirection: "column", gap: 2 }}
      onContextMenu={(e) => {
        e.preventDefault();
        openMenu({ x: e.clientX, y: e.clientY, node: null });
      }}
    >
      <ScopeItemLayout
        testKey="favoritesAllDevices"
        selected={favorites.selectedId === ""}
        highlighted={drag.folder !== null && drag.target === ROOT_ID}
        rowProps={dropTargetProps(drag, ROOT_ID, null, {
          onFolder: (folder) => void favorites.moveFavorite(folder, favorites.rootNode),
          acceptsFolder: (folder) => canMoveTo(folder, favorites.rootNode),
        })}
        name={l10n.side_bar_all_devices}
        action={() => {
          favorites.clearSelected();
          void keepway.selectFavorite("");
        }}
      />
      {rows.length === 0 ? (
        <div
          data-key="favoritesEmpty"
          style={{
            display: "flex",
            flexDirection: "column",
            alignItems: "center",
            marginTop: 24,
            ...Typography.labelMedium(theme),
            color: outlineVariant(theme),
          }}
        >
          {favorites.isSearching ? l10n.search_menu_no_devices : l10n.side_bar_favorites_empty}
        </div>
      ) : (
        rows.map(({ node, depth }) => (
          <FavoriteItem key={`${node.id}@${depth}`} node={node} depth={depth} onMenu={openMenu} />
        ))
      )}
      <Menu
        open={menu !== null}
        onClose={() => {
          setMenu(null);
          opener.current?.focus();
        }}
        anchorReference="anchorPosition"
        anchorPosition={menu ? { top: menu.y, left: menu.x } : undefined}
        MenuListProps={{ sx: { padding: 0 }, autoFocus: true }}
        // The name field of a new or renamed folder takes the focus; handing
        // it back to the row would blur, and so cancel, that field. The
        // list takes it at the start, so arrow keys walk the menu.
        disableRestoreFocus
        disableEnforceFocus
        autoFocus={false}
      >
        {entries}
      </Menu>
    </div>
  );

  const footer = bulk ? (
    <div
      data-key="favoritesBulkFooter"
      style={{ display: "flex", alignItems: "center", gap: 12, padding: 8 }}
    >
      <Clickable
        testKey="favoritesBulkDelete"
        label={l10n.side_bar_context_menu_bulk_delete_folders}
        onTap={() => void deleteTicked()}
      >
        <span style={{ ...Typography.labelMedium(theme), color: DANGER_RED }}>
          {l10n.side_bar_context_menu_bulk_delete_folders}
        </span>
      </Clickable>
      <Clickable
        testKey="favoritesBulkClose"
        label={l10n.btn_close}
        onTap={() => favorites.setBulkSelecting(false)}
      >
        <ClearIcon size={14} color={outlineVariant(theme)} />
      </Clickable>
    </div>
  ) : (
    <div style={{ ...Typography.labelSmall(theme, 10), color: outlineVariant(theme), padding: 8 }}>
      {l10n.side_bar_context_menu_instruction}
    </div>
  );

  return (
    <KWExtraSideLayout
      title={l10n.side_bar_favorites}
      body={body}
      footer={footer}
      searchText={favorites.searchController.text}
      onSearchText={(t) => (favorites.searchController.text = t)}
    />
  );
}
