import Button from "@mui/material/Button";
import { useL10n } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { DANGER_RED } from "../theme/theme_provider";
import { useDialogKeys } from "../widget/dialog_keys";
import { CDesktopModel } from "./c_desktop_model";
import { DisconnectDialogViewModel } from "./disconnect_dialog_view_model";

// The look of the session window's own panels over the desktop.
export const SESSION_PANEL = {
  padding: 20,
  background: "#2B2F36",
  borderRadius: 8,
  color: "white",
  display: "flex",
  flexDirection: "column",
  boxShadow: "0 4px 16px rgba(0, 0, 0, 0.5)",
} as const;

// Fills the desktop's area and centres what it holds.
export const CENTRED_OVER_DESKTOP = {
  position: "absolute",
  inset: 0,
  display: "flex",
  alignItems: "center",
  justifyContent: "center",
} as const;

const buttonStyle = {
  height: 36,
  color: "white",
  textTransform: "none",
  fontSize: 13,
  borderRadius: "4px",
} as const;

// Asks before the session is ended from the toolbar. It takes the focus;
// Escape is Cancel, and ending the session is never Enter's default.
export function DisconnectDialog() {
  const l10n = useL10n();
  const model = useProvided(DisconnectDialogViewModel);
  const desktop = useProvided(CDesktopModel);
  const keys = useDialogKeys({ onCancel: () => model.hideDialog() });
  return (
    <div
      {...keys}
      role="dialog"
      aria-label={l10n.disconn_dlg_title}
      data-key="disconnectDialogKey"
      style={{
        ...SESSION_PANEL,
        width: 340,
        height: 170,
        boxSizing: "border-box",
        justifyContent: "space-between",
      }}
    >
      <div style={{ fontSize: "14pt", fontWeight: 600 }}>{l10n.disconn_dlg_title}</div>
      <div style={{ textAlign: "center", fontSize: 13 }}>{l10n.disconn_dlg_message}</div>
      <div style={{ display: "flex", gap: 10 }}>
        <Button
          data-key="disconnectCancel"
          sx={{
            ...buttonStyle,
            flex: 1,
            background: "#454B55",
            "&:hover": { background: "#50565F" },
          }}
          onClick={() => model.hideDialog()}
        >
          {l10n.btn_cancel}
        </Button>
        <Button
          data-key="disconnectTerminate"
          sx={{
            ...buttonStyle,
            flex: 2,
            background: DANGER_RED,
            "&:hover": { background: DANGER_RED },
          }}
          onClick={() => {
            model.hideDialog();
            desktop.closeSession();
          }}
        >
          {l10n.disconn_dlg_terminate}
        </Button>
      </div>
    </div>
  );
}
