import {
  useContext,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type ReactNode,
} from "react";
import Menu from "@mui/material/Menu";
import MenuItem from "@mui/material/MenuItem";
import { useTheme } from "@mui/material/styles";
import { useL10n } from "../l10n/app_localizations";
import { showMessageDialog } from "../popup/message_dialog";
import type { DialogStack } from "../popup/dialog_host";
import {
  Typography,
  accent,
  getCustomDecoration,
  outline,
  outlineVariant,
} from "../theme/style_helpers";
import { isDark } from "../theme/theme_provider";
import {
  ComputerIcon,
  FileTransferIcon,
  FolderEyeIcon,
  FolderIcon,
  FolderPlusIcon,
  FolderUpIcon,
  GridViewIcon,
  HomeIcon,
  ListViewIcon,
  RestoreIcon,
  TrashIcon,
} from "../widget/icons";
import { OverflowText } from "../widget/indicators";
import { useMenuController } from "../widget/menus";
import { TOLMARTextField } from "../widget/text_fields";
import { visibleRows } from "../utils/visible_rows";
import { FileManagerModel, type FileView } from "./file_manager_model";
import { DragContext, useEntryDrag } from "./file_manager_drag_views";
import {
  EXPLORER_WIDTH,
  FileDetails,
  FileExplorerSectionTitles,
  FileManagerIconButton,
  PANE_UNIT,
  entryIcon,
  selectedTint,
} from "./file_manager_parts";

// A pane's entries: fixed-height rows, so only those in view are built.
const PANE_HEIGHT = 260;
const LIST_ROW_HEIGHT = 24;
const GRID_COLUMNS = 4;
const GRID_GAP = 2;
// Square cells: a quarter of the pane less its padding, scroll bar and gaps.
const GRID_CELL = 68;
const GRID_ROW_HEIGHT = GRID_CELL + GRID_GAP;

export function FileTransferDeviceDetails(props: { view: FileView; local: boolean }) {
  const theme = useTheme();
  const l10n = useL10n();
  return (
    <div
      data-key={props.local ? "fileManagerLocalDevice" : "fileManagerRemoteDevice"}
      style={{
        ...getCustomDecoration(theme),
        display: "flex",
        alignItems: "center",
        gap: 10,
        padding: "8px 10px",
      }}
    >
      <ComputerIcon size={28} color={accent(theme)} />
      <div style={{ display: "flex", flexDirection: "column", minWidth: 0, flex: 1 }}>
        <OverflowText text={props.view.machineName} style={Typography.labelMedium(theme, 12)} />
        <span style={{ ...Typography.bodySmall(theme, 10), color: outlineVariant(theme) }}>
          {props.local ? l10n.file_manager_local : l10n.file_manager_remote}
        </span>
      </div>
    </div>
  );
}

// The pane's folder, which the user may also type: Enter goes there,
// Escape puts the folder shown back.
export function FileExplorerFilePathLayout(props: {
  model: FileManagerModel;
  view: FileView;
  local: boolean;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const shown = props.view.currentPathForDisplay;
  const [typed, setTyped] = useState<string | null>(null);
  // A new listing shows its own folder.
  useEffect(() => setTyped(null), [shown]);
  const text = Typography.labelSmall(theme, 11);
  return (
    <input
      data-key={props.local ? "fileManagerLocalPath" : "fileManagerRemotePath"}
      aria-label={props.local ? l10n.file_manager_local : l10n.file_manager_remote}
      value={typed ?? shown}
      spellCheck={false}
      onChange={(e) => setTyped(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter" && typed !== null) {
          e.preventDefault();
          e.stopPropagation();
          // Gone or refused, the field shows the pane's folder again.
          void props.model.navigateToPath(props.local, typed).finally(() => setTyped(null));
        } else if (e.key === "Escape" && typed !== null) {
          e.preventDefault();
          e.stopPropagation();
          setTyped(null);
        }
      }}
      onBlur={() => setTyped(null)}
      style={{
        ...getCustomDecoration(theme),
        ...text,
        padding: "6px 8px",
        outline: "none",
        background: "transparent",
        color: text.color,
        width: "100%",
        boxSizing: "border-box",
      }}
    />
  );
}

function RenameField(props: { model: FileManagerModel; local: boolean; name: string }) {
  const [text, setText] = useState(props.name);
  const input = useRef<HTMLInputElement>(null);
  // Once the context menu has closed, the field takes the keyboard.
  useEffect(() => {
    const timer = setTimeout(() => input.current?.focus(), 0);
    return () => clearTimeout(timer);
  }, []);
  // The row under the field keeps its taps and drags to itself.
  const own = (e: React.SyntheticEvent) => e.stopPropagation();
  return (
    <span
      style={{ display: "flex", flex: 1, minWidth: 0 }}
      onClick={own}
      onDoubleClick={own}
      onPointerDown={own}
    >
      <TOLMARTextField
        testKey={props.local ? "fileManagerLocalRename" : "fileManagerRemoteRename"}
        value={text}
        autoFocus
        onChange={setText}
        onSubmitted={(t) => void props.model.renameItem(props.local, t)}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.stopPropagation();
            props.model.resetRenameIndex();
            props.model.setSelectedIndex(props.local, undefined);
          }
        }}
        style={{ flex: 1, minWidth: 0 }}
        inputStyle={{ padding: "1px 2px", fontSize: 10 }}
      />
    </span>
  );
}

// A pane entry, as a row or a grid cell: a tap selects, a double tap or
// Enter opens a folder, a long press drags it.
function PaneEntry(props: { model: FileManagerModel; local: boolean; index: number }) {
  const theme = useTheme();
  const { model, local, index } = props;
  const view = model.view(local);
  const f = view.files.at(index)!;
  const selected = view.selectedIndex === index;
  const drag = useEntryDrag({ index, isLocal: local }, f, () => model.resetSelectedIndex(local));
  const side = local ? "Local" : "Remote";
  const common = {
    "data-key": `fileManager${side}Entry${index}`,
    role: "option",
    "aria-selected": selected,
    tabIndex: 0,
    // Dragging an entry does not move the dialog.
    "data-own-drag": true,
    onClick: () => model.setSelectedIndex(local, index),
    onDoubleClick: () => void model.navigateToFolder(local, index),
    onKeyDown: (e: React.KeyboardEvent) => {
      if (e.target !== e.currentTarget) return;
      if (e.key === "Enter") {
        e.preventDefault();
        void model.navigateToFolder(local, index);
      } else if (e.key === " ") {
        e.preventDefault();
        model.setSelectedIndex(local, index);
      }
    },
    ...drag,
  };
  if (!view.listView) {
    return (
      <div
        {...common}
        style={{
          height: GRID_CELL,
          boxSizing: "border-box",
          display: "flex",
          flexDirection: "column",
          alignItems: "center",
          justifyContent: "center",
          gap: 4,
          padding: 4,
          minWidth: 0,
          borderRadius: 3,
          cursor: "default",
          userSelect: "none",
          background: selected ? selectedTint(theme) : undefined,
        }}
      >
        {entryIcon(f, theme, 24)}
        <OverflowText text={f.name} style={Typography.labelSmall(theme, 10)} align="center" />
      </div>
    );
  }
  const renaming = view.renameIndex === index;
  return (
    <div
      {...common}
      style={{ height: LIST_ROW_HEIGHT, cursor: "default", userSelect: "none", outlineOffset: -2 }}
    >
      <FileDetails
        file={f}
        unit={PANE_UNIT}
        selected={selected}
        pane
        nameKey={`fileManager${side}Name${index}`}
        renameField={
          renaming ? <RenameField model={model} local={local} name={f.name} /> : undefined
        }
      />
    </div>
  );
}

// A pane's picture and text in place of its entries.
const paneNotice: CSSProperties = {
  flex: 1,
  display: "flex",
  flexDirection: "column",
  alignItems: "center",
  justifyContent: "center",
  gap: 8,
};

export function FileManagerEmptyExplorer() {
  const theme = useTheme();
  const l10n = useL10n();
  return (
    <div
      data-key="fileManagerEmpty"
      style={{ ...paneNotice, border: `1px dashed ${outline(theme)}`, borderRadius: 4, margin: 8 }}
    >
      <FileTransferIcon size={32} color={outlineVariant(theme)} />
      <span style={Typography.labelSmall(theme, 11)}>{l10n.file_manager_explorer_empty}</span>
    </div>
  );
}

// A folder behind a closed padlock, in the theme's colours.
function AccessDeniedPicture() {
  const theme = useTheme();
  const dark = isDark(theme);
  const folder = dark ? "#3A4163" : "#DDE3F3";
  const edge = dark ? "#8E97C0" : "#7B86AE";
  const lock = dark ? "#FF8A80" : "#D93025";
  return (
    <svg width="64" height="56" viewBox="0 0 64 56" aria-hidden="true">
      <path d="M4 10h20l5 5h31v35H4z" fill={folder} stroke={edge} strokeWidth="2" />
      <rect x="23" y="28" width="18" height="14" rx="2" fill={lock} />
      <path d="M27 28v-4a5 5 0 0 1 10 0v4" fill="none" stroke={lock} strokeWidth="2.5" />
      <circle cx="32" cy="35" r="2" fill={folder} />
    </svg>
  );
}

// A folder the pane cannot show: refused, or too large.
export function FileManagerRefusedFolder(props: { tooMany: boolean }) {
  const theme = useTheme();
  const l10n = useL10n();
  return (
    <div
      data-key={props.tooMany ? "fileManagerTooManyEntries" : "fileManagerAccessDenied"}
      style={paneNotice}
    >
      <AccessDeniedPicture />
      <span style={{ ...Typography.labelSmall(theme, 11), textAlign: "center" }}>
        {props.tooMany
          ? l10n.file_manager_explorer_too_many_entries
          : l10n.file_manager_explorer_access_denied}
      </span>
    </div>
  );
}

export function FileExplorerActionButtons(props: {
  model: FileManagerModel;
  local: boolean;
  dialogs: () => DialogStack | null;
}) {
  const l10n = useL10n();
  const { model, local } = props;
  const view = model.view(local);
  const side = local ? "Local" : "Remote";
  const askDelete = async () => {
    const index = view.selectedIndex;
    const dialogs = props.dialogs();
    if (index === undefined || !dialogs) return;
    const name = view.files.at(index)?.name ?? "";
    const answer = await showMessageDialog(
      dialogs,
      l10n.file_manager_delete_file_or_folder(name),
      "question",
    );
    if (answer === "yes") await model.deleteItem(local, index);
  };
  return (
    <div style={{ display: "flex", alignItems: "center", padding: "2px 4px" }}>
      <FileManagerIconButton
        testKey={`fileManager${side}Refresh`}
        icon={RestoreIcon}
        tooltip={l10n.file_manager_explorer_refresh_btn}
        onTap={() => void model.refresh(local)}
      />
      <div style={{ flex: 1 }} />
      <FileManagerIconButton
        testKey={`fileManager${side}Home`}
        icon={HomeIcon}
        tooltip={l10n.file_manager_explorer_home_btn}
        onTap={() => void model.navigateHome(local)}
      />
      <FileManagerIconButton
        testKey={`fileManager${side}Up`}
        icon={FolderUpIcon}
        tooltip={l10n.file_manager_explorer_dir_up_btn}
        onTap={() => void model.navigateFolderUp(local)}
      />
      <FileManagerIconButton
        testKey={`fileManager${side}Hidden`}
        icon={view.showHidden ? FolderEyeIcon : FolderIcon}
        tooltip={
          view.showHidden
            ? l10n.file_manager_explorer_do_not_show_hidden_files_btn
            : l10n.file_manager_explorer_show_hidden_files_btn
        }
        onTap={() => void model.toggleHiddenFiles(local)}
      />
      <FileManagerIconButton
        testKey={`fileManager${side}NewFolder`}
        icon={FolderPlusIcon}
        tooltip={l10n.file_manager_explorer_add_dir_btn}
        onTap={() => void model.createFolder(local, l10n.file_manager_new_folder)}
      />
      <FileManagerIconButton
        testKey={`fileManager${side}Delete`}
        icon={TrashIcon}
        tooltip={l10n.file_manager_explorer_delete_btn}
        enabled={view.selectedIndex !== undefined}
        onTap={() => void askDelete()}
      />
      <div style={{ flex: 1 }} />
      <FileManagerIconButton
        testKey={`fileManager${side}ViewType`}
        icon={view.listView ? GridViewIcon : ListViewIcon}
        tooltip={
          view.listView
            ? l10n.file_manager_explorer_grid_view_btn
            : l10n.file_manager_explorer_list_view_btn
        }
        onTap={() => model.toggleViewType(local)}
      />
    </div>
  );
}

// A pane's entries in a scrolling window: only the rows in view (and a few
// around them) are built, so a folder of 100,000 entries opens as one of a
// hundred. The arrow keys, Page Up/Down, Home and End move the selection
// across all of them and scroll it into view.
function PaneEntries(props: {
  model: FileManagerModel;
  local: boolean;
  onContextMenu: (x: number, y: number) => void;
}) {
  const { model, local } = props;
  const view = model.view(local);
  const drag = useContext(DragContext);
  const side = local ? "Local" : "Remote";
  const ref = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  // The row to focus once it is built, after a key moved the selection.
  const focusRow = useRef<number | undefined>(undefined);
  const columns = view.listView ? 1 : GRID_COLUMNS;
  const rowHeight = view.listView ? LIST_ROW_HEIGHT : GRID_ROW_HEIGHT;
  const count = view.files.length;
  const rows = Math.ceil(count / columns);
  const viewHeight = () => ref.current?.clientHeight || PANE_HEIGHT;

  // A new folder or view starts at its top.
  useLayoutEffect(() => {
    if (ref.current) ref.current.scrollTop = 0;
    setScrollTop(0);
  }, [view.currentPath, view.listView]);

  // The selection moved by a key is scrolled into view.
  useLayoutEffect(() => {
    const el = ref.current;
    const sel = view.selectedIndex;
    if (!el || sel === undefined || focusRow.current !== sel) return;
    const top = Math.floor(sel / columns) * rowHeight;
    let to = el.scrollTop;
    if (top < to) to = top;
    else if (top + rowHeight > to + viewHeight()) to = top + rowHeight - viewHeight();
    if (to !== el.scrollTop) el.scrollTop = to;
    setScrollTop(to);
  }, [view.selectedIndex, columns, rowHeight]);

  useEffect(() => {
    const i = focusRow.current;
    if (i === undefined) return;
    const row = ref.current?.querySelector<HTMLElement>(`[data-key="fileManager${side}Entry${i}"]`);
    if (row) {
      row.focus();
      focusRow.current = undefined;
    }
  });

  const { first, end } = visibleRows(rows, scrollTop, viewHeight(), rowHeight);
  const drawn: ReactNode[] = [];
  for (let r = first; r < end; r++) {
    const cells: ReactNode[] = [];
    for (let i = r * columns; i < Math.min(count, (r + 1) * columns); i++)
      cells.push(<PaneEntry key={i} model={model} local={local} index={i} />);
    drawn.push(
      <div
        key={r}
        style={{
          position: "absolute",
          top: r * rowHeight,
          left: 0,
          right: 0,
          ...(view.listView
            ? {}
            : {
                display: "grid",
                gridTemplateColumns: `repeat(${GRID_COLUMNS}, 1fr)`,
                gap: GRID_GAP,
              }),
        }}
      >
        {cells}
      </div>,
    );
  }
  return (
    <div
      ref={ref}
      data-key={`fileManager${side}Entries`}
      data-count={count}
      role="listbox"
      aria-label={view.machineName}
      onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}
      onKeyDown={(e) => {
        // The rename field keeps its own keys.
        if (e.target instanceof HTMLInputElement) return;
        const pageRows = Math.floor(viewHeight() / rowHeight);
        if (!model.moveSelection(local, e.key, columns, pageRows)) return;
        e.preventDefault();
        focusRow.current = view.selectedIndex;
      }}
      onContextMenu={(e) => {
        e.preventDefault();
        props.onContextMenu(e.clientX, e.clientY);
      }}
      onPointerUp={() => {
        const p = drag.payload;
        if (p && p.isLocal !== local) void model.transferItem(p.isLocal, p.index);
      }}
      style={{
        height: PANE_HEIGHT,
        overflowY: "auto",
        display: "flex",
        flexDirection: "column",
        padding: 2,
      }}
    >
      {count === 0 ? (
        view.tooManyEntries || view.accessDenied ? (
          <FileManagerRefusedFolder tooMany={view.tooManyEntries} />
        ) : (
          <FileManagerEmptyExplorer />
        )
      ) : (
        <div style={{ position: "relative", flex: "none", height: rows * rowHeight }}>{drawn}</div>
      )}
    </div>
  );
}

export function FileExplorer(props: {
  model: FileManagerModel;
  local: boolean;
  dialogs: () => DialogStack | null;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const { model, local } = props;
  const view = model.view(local);
  const menu = useMenuController();
  const side = local ? "Local" : "Remote";
  const hasSelection = view.selectedIndex !== undefined;
  const menuItem = (key: string, label: string, enabled: boolean, action: () => void) => (
    <MenuItem
      key={key}
      data-key={`fileManager${side}Menu${key}`}
      disabled={!enabled}
      sx={{ minWidth: 125, minHeight: 27, ...Typography.labelSmall(theme, 12) }}
      onClick={() => {
        menu.close();
        action();
      }}
    >
      {label}
    </MenuItem>
  );
  return (
    <div
      data-key={`fileManager${side}Explorer`}
      style={{ width: EXPLORER_WIDTH, display: "flex", flexDirection: "column", gap: 8 }}
    >
      <FileTransferDeviceDetails view={view} local={local} />
      <FileExplorerFilePathLayout model={model} view={view} local={local} />
      <div style={{ ...getCustomDecoration(theme), display: "flex", flexDirection: "column" }}>
        {view.listView && <FileExplorerSectionTitles unit={PANE_UNIT} />}
        <PaneEntries model={model} local={local} onContextMenu={(x, y) => menu.open({ x, y })} />
        <div style={{ borderTop: `1px solid ${outline(theme)}` }} />
        <FileExplorerActionButtons model={model} local={local} dialogs={props.dialogs} />
      </div>
      <Menu
        open={menu.isOpen}
        onClose={() => menu.close()}
        anchorReference="anchorPosition"
        anchorPosition={menu.position ? { top: menu.position.y, left: menu.position.x } : undefined}
        MenuListProps={{ sx: { padding: 0 } }}
        disableRestoreFocus
      >
        {menuItem("Rename", l10n.file_manager_explorer_context_menu_rename, hasSelection, () =>
          model.startRenameItem(local, view.selectedIndex!),
        )}
        {menuItem(
          "Transfer",
          l10n.file_manager_explorer_context_menu_transfer,
          hasSelection,
          () => void model.transferItem(local, view.selectedIndex),
        )}
        {menuItem(
          "Refresh",
          l10n.file_manager_explorer_context_menu_refresh,
          true,
          () => void model.refresh(local),
        )}
      </Menu>
    </div>
  );
}
