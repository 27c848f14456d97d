import { useCallback, useEffect, useState } from "react";
import GlobalStyles from "@mui/material/GlobalStyles";
import type { AppEngine } from "../app_engine";
import { useProvided } from "../model/model_providers";
import {
  MultiWindowManager,
  PINNED_TOOLBAR_HEIGHT,
  TOOLBAR_PINNED_KEY,
  isToolbarPinned,
} from "../multi_window/multi_window_manager";
import { useModel } from "../model/use_model";
import { DesktopCanvas } from "./desktop_canvas";
import { DesktopCanvasModel } from "./desktop_canvas_model";
import { dialogStackOf } from "../popup/dialog_host";
import { DesktopWindowModel } from "../multi_window/desktop_window_model";
import { CENTRED_OVER_DESKTOP, DisconnectDialog } from "./disconnect_dialog";
import { DisconnectDialogViewModel } from "./disconnect_dialog_view_model";
import { FileManagerDialogHost } from "../file_manager/file_manager_dialog";
import { FileManagerModel } from "../file_manager/file_manager_model";
import { InteractiveTextModel } from "./interactive_text_model";
import { InteractiveTextDialog } from "./interactive_text_window";
import { MsgBoxDialog } from "./msg_box_dialog";
import {
  ScreenRecorderInfoDialog,
  ScreenRecorderResultDialog,
  TOP_CENTRE_OVER_DESKTOP,
} from "./screen_recorder_dialogs";
import { ScreenRecorderModel } from "./screen_recorder_model";
import { MsgBoxModel } from "./msg_box_model";
import { PreConnectionViewModel } from "./pre_connection_view_model";
import { PreConnectionWindow, usePreConnectionDialog } from "./pre_connection_window";
import { SessionOverlay } from "./session_overlay";
import { SessionToolbar } from "./session_toolbar";
import { CDesktopModel } from "./c_desktop_model";
import { CHAT_OVER_DESKTOP, ChatDialog } from "./chat_dialog";
import { ChatModel } from "./chat_model";

// The space a dialog keeps from the window's edges (the dialog frame's own
// margin).
const DIALOG_MARGIN = 32;

// The page shows textures drawn under it: nothing of its own is opaque but
// what it draws on purpose.
const clearPage = { "html, body, #root, .app": { background: "transparent" } };

// The session window's page: the toolbar's place, the desktop canvas and
// the dialogs over it.
export function DesktopPage({ engine }: { engine: AppEngine }) {
  const multiWindowManager = useProvided(MultiWindowManager);
  const disconnect = useProvided(DisconnectDialogViewModel);
  const preConnection = useProvided(PreConnectionViewModel);
  const msgBox = useProvided(MsgBoxModel);
  const canvas = useModel(useProvided(DesktopCanvasModel));
  const interactiveText = useProvided(InteractiveTextModel);
  const fileManager = useProvided(FileManagerModel);
  const window_ = useModel(useProvided(DesktopWindowModel));
  const cDesktop = useProvided(CDesktopModel);
  const recorder = useModel(useProvided(ScreenRecorderModel));
  const chat = useModel(useProvided(ChatModel));
  const windowDialogs = useCallback(() => {
    const stack = dialogStackOf(engine.desktopNavigatorKey);
    return stack.isHosted ? stack : null;
  }, [engine]);
  const setMinimumSize = useCallback(
    (width: number, height: number) => {
      engine.windowManager
        .setMinimumSize({ width, height })
        .catch((e: unknown) => engine.log("Minimum size:", e));
    },
    [engine],
  );
  const preConnectionDialog = usePreConnectionDialog(preConnection, setMinimumSize);
  // Pinned until the store has answered, and when nothing is stored.
  const [isToolbarPinned_, setPinned] = useState(true);

  useEffect(() => {
    let shown = true;
    isToolbarPinned(engine.preferences).then(
      (pinned) => shown && setPinned(pinned),
      (e) => engine.log("Toolbar preference:", e),
    );
    return () => {
      shown = false;
    };
  }, [engine]);

  // Before any desktop the window holds only what the native side says: a
  // message box (why the connection failed) gets a window of its size.
  const noDesktop = canvas.visibleSize.width <= 1 && canvas.visibleSize.height <= 1;
  const fitWindowToBox = useCallback(
    (width: number, height: number) => {
      const wm = engine.windowManager;
      const toolbar = isToolbarPinned_ ? PINNED_TOOLBAR_HEIGHT : 0;
      wm.setSize({
        width: width + 2 * DIALOG_MARGIN,
        height: height + 2 * DIALOG_MARGIN + toolbar,
      })
        .then(() => wm.setAlignment())
        .catch((e: unknown) => engine.log("Window size:", e));
    },
    [engine, isToolbarPinned_],
  );

  const savePinnedToolbarValue = useCallback(
    (pinned: boolean) => {
      setPinned(pinned);
      engine.preferences
        .setBool(TOOLBAR_PINNED_KEY, pinned)
        .then(() => multiWindowManager.sendExtraDecoration())
        .catch((e) => engine.log("Toolbar preference:", e));
    },
    [engine, multiWindowManager],
  );

  return (
    <div
      data-key="desktopPage"
      style={{ display: "flex", flexDirection: "column", width: "100vw", height: "100vh" }}
    >
      <GlobalStyles styles={clearPage} />
      {isToolbarPinned_ && (
        <SessionToolbar engine={engine} pinned onPinnedChanged={savePinnedToolbarValue} />
      )}
      <div style={{ position: "relative", flex: 1, minHeight: 0 }}>
        <DesktopCanvas engine={engine} isPinnedToolbar={isToolbarPinned_} />
        {window_.overlay && (
          <SessionOverlay
            text={window_.overlay.text}
            actions={window_.overlay.actions}
            cancel={window_.overlay.cancel}
            onReconnect={() => cDesktop.reconnectSession()}
            onClose={() => cDesktop.closeSession()}
          />
        )}
        {!isToolbarPinned_ && (
          <SessionToolbar engine={engine} pinned={false} onPinnedChanged={savePinnedToolbarValue} />
        )}
        <FileManagerDialogHost
          model={fileManager}
          dialogs={windowDialogs}
          focused={window_.isFocused}
        />
        {recorder.showType !== "none" && window_.isFocused && (
          <div style={TOP_CENTRE_OVER_DESKTOP}>
            <ScreenRecorderInfoDialog model={recorder} />
          </div>
        )}
        {recorder.showResult && window_.isFocused && (
          <div style={{ ...CENTRED_OVER_DESKTOP, pointerEvents: "none" }}>
            <div style={{ pointerEvents: "auto" }}>
              <ScreenRecorderResultDialog model={recorder} />
            </div>
          </div>
        )}
        {chat.showOverlay && window_.isFocused && (
          <div style={CHAT_OVER_DESKTOP}>
            <ChatDialog model={chat} />
          </div>
        )}
        {disconnect.isShown && (
          <div style={{ ...CENTRED_OVER_DESKTOP, pointerEvents: "none" }}>
            <div style={{ pointerEvents: "auto" }}>
              <DisconnectDialog />
            </div>
          </div>
        )}
      </div>
      <PreConnectionWindow
        model={preConnection}
        open={preConnectionDialog.open}
        onClose={preConnectionDialog.close}
        setMinimumSize={setMinimumSize}
        log={engine.log}
      />
      <InteractiveTextDialog model={interactiveText} />
      <MsgBoxDialog model={msgBox} fitWindow={noDesktop ? fitWindowToBox : undefined} />
    </div>
  );
}
