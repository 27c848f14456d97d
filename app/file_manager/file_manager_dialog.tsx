import {
  useContext,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type ReactNode,
} from "react";
import CircularProgress from "@mui/material/CircularProgress";
import LinearProgress from "@mui/material/LinearProgress";
import Menu from "@mui/material/Menu";
import MenuItem from "@mui/material/MenuItem";
import Tab from "@mui/material/Tab";
import Tabs from "@mui/material/Tabs";
import { useTheme, type Theme } from "@mui/material/styles";
import { useL10n, type AppLocalizations } from "../l10n/app_localizations";
import { useModel } from "../model/use_model";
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
import { fileManagerTimestampFormat, formatBytesToString } from "../utils/format_utils";
import { Clickable } from "../widget/buttons";
import { DraggableDialog } from "../widget/dialog_frame";
import {
  CircleArrowIcon,
  ClearIcon,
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
  StopIcon,
  TrashIcon,
} from "../widget/icons";
import { OverflowText } from "../widget/indicators";
import { useMenuController } from "../widget/menus";
import { TOLMARTextField } from "../widget/text_fields";
import { visibleRows } from "../utils/visible_rows";
import {
  FileManagerModel,
  type FileData,
  type FileTransferStatus,
  type FileView,
} from "./file_manager_model";
import { EntryDrag } from "./file_manager_drag";
import { DragContext, DragGhost, useEntryDrag } from "./file_manager_drag_views";
import {
  EXPLORER_WIDTH,
  FileDetails,
  FileDetailsTextStyle,
  FileExplorerSectionTitles,
  FileManagerIconButton,
  PANE_UNIT,
  entryIcon,
  selectedTint,
} from "./file_manager_parts";

const DIALOG_WIDTH = 700;
// A pane's entries: fixed-height rows, so only those in view are built.
const PANE_HEIGHT = 260;
const LIST_ROW_HEIGHT = 24;
const GRID_COLUMNS = 4;
const GRID_GAP = 2;
// Square cells: a quarter of the pane less its padding, scroll bar and gaps.
const GRID_CELL = 68;
const GRID_ROW_HEIGHT = GRID_CELL + GRID_GAP;

export const FileTransferStatusLocaleExt = {
  localizedString(status: FileTransferStatus, l10n: AppLocalizations): string {
    switch (status) {
      case "isPending":
        return l10n.file_manager_status_is_pending;
      case "inProgress":
        return l10n.file_manager_status_in_progress;
      case "isComplete":
        return l10n.file_manager_status_complete;
      case "wasCancelled":
        return l10n.file_manager_status_cancelled;
      case "hasFailed":
        return l10n.file_manager_status_failed;
    }
  },
};

// The percentage shown beside a queue entry, rounded up; 0 for an empty file.
export function transferPercent(f: FileData): number {
  if (f.size < 1n) return 0;
  return Number((f.transferred * 100n + f.size - 1n) / f.size);
}

const textColor = (t: Theme) => t.app.scheme.onBackground;

// Places the dialog over the desktop while the model wants it shown and
// the window has the focus.
export function FileManagerDialogHost(props: {
  model: FileManagerModel;
  dialogs: () => DialogStack | null;
  focused: boolean;
}) {
  const model = useModel(props.model);
  if (!model.dialogShown || !props.focused) return null;
  return (
    <DraggableDialog testKey="fileManagerDraggable">
      <FileManagerDialog model={model} dialogs={props.dialogs} />
    </DraggableDialog>
  );
}

export function FileManagerDialog(props: {
  model: FileManagerModel;
  dialogs: () => DialogStack | null;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useModel(props.model);
  const [drag] = useState(() => new EntryDrag());

  // After each drawing: an error still to show goes to the error dialog.
  useEffect(() => {
    const text = model.pendingError;
    if (text === undefined) return;
    const dialogs = props.dialogs();
    if (!dialogs) return;
    model.clearError();
    void showMessageDialog(dialogs, text, "error");
  });

  return (
    <DragContext.Provider value={drag}>
      <div
        data-key="fileManagerDialog"
        role="dialog"
        aria-label={l10n.session_toolbar_file_transfer}
        onKeyDown={(e) => {
          if (e.key === "Escape" && model.localView.renameIndex === undefined) {
            if (model.remoteView.renameIndex !== undefined) return;
            e.stopPropagation();
            void model.startFileManager(false);
          }
        }}
        style={{
          ...getCustomDecoration(theme, { withShadow: true }),
          maxWidth: "calc(100vw - 32px)",
          maxHeight: "calc(100vh - 32px)",
          overflow: "auto",
          boxSizing: "border-box",
          color: textColor(theme),
          // Dragging entries would otherwise select the texts it passes.
          userSelect: "none",
        }}
      >
        <div
          style={{
            width: DIALOG_WIDTH,
            minHeight: 0,
            padding: 16,
            display: "flex",
            flexDirection: "column",
          }}
        >
          <div style={{ display: "flex", alignItems: "center", marginBottom: 12 }}>
            <span style={{ ...Typography.titleSmall(theme, 16), flex: 1 }}>
              {l10n.session_toolbar_file_transfer}
            </span>
            <Clickable
              testKey="fileManagerClose"
              label={l10n.btn_close}
              onTap={() => void model.startFileManager(false)}
            >
              <ClearIcon size={18} color={outlineVariant(theme)} />
            </Clickable>
          </div>
          {!model.ready ? (
            <div
              data-key="fileManagerProgress"
              style={{ display: "flex", justifyContent: "center", paddingTop: 280 }}
            >
              <CircularProgress size={32} />
            </div>
          ) : (
            <>
              <div style={{ display: "flex", alignItems: "flex-end", gap: 8 }}>
                <FileExplorer model={model} local dialogs={props.dialogs} />
                <div style={{ display: "flex", flexDirection: "column", gap: 8, padding: 4 }}>
                  <FileManagerIconButton
                    testKey="fileManagerToRemote"
                    icon={(p) => <CircleArrowIcon {...p} />}
                    tooltip={l10n.file_manager_explorer_to_remote}
                    direction="up"
                    size={22}
                    enabled={model.localView.selectedIndex !== undefined}
                    onTap={() => void model.transferItem(true, model.localView.selectedIndex)}
                  />
                  <FileManagerIconButton
                    testKey="fileManagerToLocal"
                    icon={(p) => <CircleArrowIcon {...p} left />}
                    tooltip={l10n.file_manager_explorer_to_local}
                    direction="down"
                    size={22}
                    enabled={model.remoteView.selectedIndex !== undefined}
                    onTap={() => void model.transferItem(false, model.remoteView.selectedIndex)}
                  />
                </div>
                <FileExplorer model={model} local={false} dialogs={props.dialogs} />
              </div>
              <div style={{ height: 16 }} />
              <FileManagerFooterSection model={model} />
            </>
          )}
        </div>
      </div>
      <DragGhost />
    </DragContext.Provider>
  );
}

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

export function FileExplorerFilePathLayout(props: { view: FileView; local: boolean }) {
  const theme = useTheme();
  return (
    <div
      data-key={props.local ? "fileManagerLocalPath" : "fileManagerRemotePath"}
      style={{
        ...getCustomDecoration(theme),
        padding: "6px 8px",
        overflowX: "auto",
        whiteSpace: "nowrap",
        ...Typography.labelSmall(theme, 11),
      }}
    >
      {props.view.currentPathForDisplay || "\u00a0"}
    </div>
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
  const f = view.files[index]!;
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

// An open, empty tray, in the theme's colours.
function EmptyPicture() {
  const theme = useTheme();
  const dark = isDark(theme);
  const fill = dark ? "#3A4163" : "#E8ECF7";
  const edge = dark ? "#8E97C0" : "#7B86AE";
  return (
    <svg width="40" height="32" viewBox="0 0 40 32" aria-hidden="true">
      <path d="M2 18l7-14h22l7 14v12H2z" fill={fill} stroke={edge} strokeWidth="1.5" />
      <path d="M2 18h10l2 4h12l2-4h10" fill="none" stroke={edge} strokeWidth="1.5" />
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
    const name = view.files[index]?.name ?? "";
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
      <FileExplorerFilePathLayout view={view} local={local} />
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

export function TransferQueueFileDetails(props: {
  file: FileData;
  index: number;
  selected: boolean;
  onTap: () => void;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const unit = 165;
  const percent = transferPercent(props.file);
  return (
    <Clickable
      testKey={`fileManagerQueueEntry${props.index}`}
      onTap={props.onTap}
      style={{ display: "block" }}
    >
      <FileDetails file={props.file} unit={unit} selected={props.selected}>
        <div style={{ width: 0.7 * unit, flex: "none", paddingLeft: 4 }}>
          <LinearProgress variant="determinate" value={percent} />
        </div>
        <div style={{ width: 8, flex: "none" }} />
        <span
          data-key={`fileManagerQueuePercent${props.index}`}
          style={{ ...Typography.labelSmall(theme, 10), width: 0.2 * unit, flex: "none" }}
        >
          {l10n.file_transferring(percent)}
        </span>
      </FileDetails>
    </Clickable>
  );
}

export function HistoryFileDetails(props: {
  file: FileData;
  index: number;
  selected: boolean;
  onTap: () => void;
}) {
  const l10n = useL10n();
  const theme = useTheme();
  const unit = 132;
  return (
    <Clickable
      testKey={`fileManagerHistoryEntry${props.index}`}
      onTap={props.onTap}
      style={{ display: "block" }}
    >
      <FileDetails file={props.file} unit={unit} selected={props.selected}>
        <FileDetailsTextStyle
          width={unit}
          text={fileManagerTimestampFormat().format(props.file.time)}
        />
        <FileDetailsTextStyle
          width={unit}
          text={FileTransferStatusLocaleExt.localizedString(props.file.status, l10n)}
        />
      </FileDetails>
      {props.file.reason && (
        <div
          data-key={`fileManagerHistoryReason${props.index}`}
          style={{
            ...Typography.labelSmall(theme, 9),
            // The scheme's error red is too dark to read on the dark theme.
            color: isDark(theme) ? "#CF6679" : theme.app.scheme.error,
            padding: "0 4px 4px 28px",
            overflowWrap: "anywhere",
            background: props.selected ? selectedTint(theme) : undefined,
          }}
        >
          {props.file.reason}
        </div>
      )}
    </Clickable>
  );
}

export function FileManagerEmptyFooter(props: { history: boolean }) {
  const theme = useTheme();
  const l10n = useL10n();
  return (
    <div
      data-key={props.history ? "fileManagerHistoryEmpty" : "fileManagerQueueEmpty"}
      style={{ display: "flex", alignItems: "center", justifyContent: "center", gap: 12, flex: 1 }}
    >
      <EmptyPicture />
      <span style={Typography.labelSmall(theme, 11)}>
        {props.history ? l10n.file_manager_history_empty : l10n.file_manager_queue_empty}
      </span>
    </div>
  );
}

export function FileManagerFooterExtraDetails(props: {
  model: FileManagerModel;
  historyTab: boolean;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const { model, historyTab } = props;
  const list = historyTab ? model.transferHistory : model.transferQueue;
  const total = l10n.file_manager_total_size(
    formatBytesToString(l10n, list.totalSize),
    list.files.length,
  );
  return (
    <div style={{ display: "flex", alignItems: "center", height: 30, padding: "0 4px" }}>
      <span data-key="fileManagerTotal" style={Typography.labelSmall(theme, 9)}>
        {total}
      </span>
      <div style={{ flex: 1 }} />
      <FileManagerIconButton
        testKey="fileManagerHistoryDelete"
        icon={TrashIcon}
        tooltip={l10n.file_manager_explorer_delete_btn}
        enabled={historyTab && model.transferHistory.selectedIndex !== undefined}
        onTap={() => model.deleteSelectedHistoryItem()}
      />
      <FileManagerIconButton
        testKey="fileManagerStop"
        icon={StopIcon}
        tooltip={l10n.file_manager_explorer_stop_btn}
        enabled={!historyTab && model.transferQueue.selectedIndex !== undefined}
        onTap={() => void model.stopSelectedTransfer()}
      />
    </div>
  );
}

export function FileManagerFooterSection(props: { model: FileManagerModel }) {
  const theme = useTheme();
  const l10n = useL10n();
  const { model } = props;
  const [historyTab, setHistoryTab] = useState(false);
  const listStyle: CSSProperties = {
    height: 120,
    overflowY: "auto",
    display: "flex",
    flexDirection: "column",
    padding: 2,
  };
  const q = model.transferQueue;
  const h = model.transferHistory;
  return (
    <div style={{ width: "100%" }}>
      <Tabs
        value={historyTab ? 1 : 0}
        onChange={(_e, v: number) => setHistoryTab(v === 1)}
        sx={{ minHeight: 32 }}
      >
        <Tab
          data-key="fileManagerQueueTab"
          label={l10n.file_manager_queue}
          sx={{ minHeight: 32, textTransform: "none", ...Typography.labelSmall(theme, 12) }}
        />
        <Tab
          data-key="fileManagerHistoryTab"
          label={l10n.file_manager_history}
          sx={{ minHeight: 32, textTransform: "none", ...Typography.labelSmall(theme, 12) }}
        />
      </Tabs>
      <div style={{ ...getCustomDecoration(theme), display: "flex", flexDirection: "column" }}>
        <FileExplorerSectionTitles
          unit={historyTab ? 660 * 0.2 : 660 * 0.25}
          footer
          historyTab={historyTab}
        />
        {!historyTab ? (
          <div data-key="fileManagerQueue" style={listStyle}>
            {q.files.length === 0 ? (
              <FileManagerEmptyFooter history={false} />
            ) : (
              q.files.map((f, i) => (
                <TransferQueueFileDetails
                  key={i}
                  file={f}
                  index={i}
                  selected={q.selectedIndex === i}
                  onTap={() => model.setTransferSelectedIndex(i)}
                />
              ))
            )}
          </div>
        ) : (
          <div data-key="fileManagerHistory" style={listStyle}>
            {h.files.length === 0 ? (
              <FileManagerEmptyFooter history />
            ) : (
              h.files.map((f, i) => (
                <HistoryFileDetails
                  key={i}
                  file={f}
                  index={i}
                  selected={h.selectedIndex === i}
                  onTap={() => model.setHistorySelectedIndex(i)}
                />
              ))
            )}
          </div>
        )}
        <div style={{ borderTop: `1px solid ${outline(theme)}` }} />
        <FileManagerFooterExtraDetails model={model} historyTab={historyTab} />
      </div>
    </div>
  );
}
