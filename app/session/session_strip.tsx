import { useEffect } from "react";
import type { AppEngine } from "../app_engine";
import { useL10n } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { PINNED_TOOLBAR_HEIGHT } from "../multi_window/multi_window_manager";
import { CDesktopModel } from "./c_desktop_model";
import { DisconnectDialogViewModel } from "./disconnect_dialog_view_model";
import { KeyboardShortcut, KeyboardShortcuts } from "./keyboard_shortcuts";

// The session toolbar's place until the toolbar itself exists: a strip with
// the pin switch and the disconnect button.
export function SessionStrip({
  engine,
  pinned,
  onPinChanged,
}: {
  engine: AppEngine;
  pinned: boolean;
  onPinChanged: (pinned: boolean) => void;
}) {
  const l10n = useL10n();
  const dialog = useProvided(DisconnectDialogViewModel);
  const desktop = useProvided(CDesktopModel);
  // The shortcut ends the session at once, without the confirmation.
  useEffect(() => {
    KeyboardShortcuts.addShortcut(
      engine,
      new KeyboardShortcut(
        "disconnect",
        () => true,
        () => desktop.closeSession(),
      ),
    );
  }, [engine, desktop]);
  const button = {
    height: 22,
    padding: "0 10px",
    border: "none",
    borderRadius: 4,
    color: "white",
    fontSize: 12,
    cursor: "pointer",
  } as const;
  return (
    <div
      role="toolbar"
      data-key={pinned ? "pinnedToolbar" : "floatingToolbar"}
      style={{
        height: PINNED_TOOLBAR_HEIGHT,
        boxSizing: "border-box",
        display: "flex",
        alignItems: "center",
        justifyContent: "flex-end",
        gap: 8,
        padding: "0 8px",
        background: "#1F2227",
        ...(pinned
          ? { width: "100%" }
          : {
              position: "absolute",
              top: 0,
              left: "50%",
              transform: "translateX(-50%)",
              borderRadius: "0 0 6px 6px",
            }),
      }}
    >
      <button
        data-key="pinToolbar"
        aria-pressed={pinned}
        style={{ ...button, background: "#454B55" }}
        onClick={() => onPinChanged(!pinned)}
      >
        {pinned ? l10n.toolbar_unpin : l10n.toolbar_pin}
      </button>
      <button
        data-key="disconnectButton"
        style={{ ...button, background: "#CD212B" }}
        onClick={() => dialog.showDialog()}
      >
        {l10n.disconnect}
      </button>
    </div>
  );
}
