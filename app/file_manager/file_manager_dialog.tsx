import { useEffect, useState } from "react";
import CircularProgress from "@mui/material/CircularProgress";
import { useTheme, type Theme } from "@mui/material/styles";
import { useL10n } from "../l10n/app_localizations";
import { useModel } from "../model/use_model";
import { showMessageDialog } from "../popup/message_dialog";
import type { DialogStack } from "../popup/dialog_host";
import { Typography, getCustomDecoration, outlineVariant } from "../theme/style_helpers";
import { Clickable } from "../widget/buttons";
import { DraggableDialog } from "../widget/dialog_frame";
import { CircleArrowIcon, ClearIcon } from "../widget/icons";
import { FileManagerModel } from "./file_manager_model";
import { EntryDrag } from "./file_manager_drag";
import { DragContext, DragGhost } from "./file_manager_drag_views";
import { FileManagerIconButton } from "./file_manager_parts";
import { FileExplorer } from "./file_manager_panes";
import { FileManagerFooterSection } from "./file_manager_footer";

const DIALOG_WIDTH = 700;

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
