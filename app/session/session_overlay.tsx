import Button from "@mui/material/Button";
import { useL10n } from "../l10n/app_localizations";
import { CENTRED_OVER_DESKTOP, SESSION_PANEL } from "./disconnect_dialog";

const buttonStyle = {
  height: 36,
  minWidth: 110,
  color: "white",
  textTransform: "none",
  fontSize: 13,
  borderRadius: "4px",
  background: "#454B55",
  "&:hover": { background: "#50565F" },
} as const;

// The native side's text over the frozen picture (a reconnection, a server
// that does not respond), with Reconnect and Close when the user may act,
// or Cancel while the session waits for the server to come back.
export function SessionOverlay({
  text,
  actions,
  cancel = false,
  onReconnect,
  onClose,
}: {
  text: string;
  actions: boolean;
  cancel?: boolean;
  onReconnect: () => void;
  onClose: () => void;
}) {
  const l10n = useL10n();
  return (
    <div
      data-key="sessionOverlay"
      role="status"
      style={{ ...CENTRED_OVER_DESKTOP, background: "rgba(0, 0, 0, 0.45)" }}
    >
      <div style={{ ...SESSION_PANEL, alignItems: "center", gap: 16 }}>
        <div data-key="sessionOverlayText" style={{ fontSize: "14pt", fontWeight: 600 }}>
          {text}
        </div>
        {actions && (
          <div style={{ display: "flex", gap: 10 }}>
            <Button data-key="sessionOverlayReconnect" sx={buttonStyle} onClick={onReconnect}>
              {l10n.btn_reconnect}
            </Button>
            <Button data-key="sessionOverlayClose" sx={buttonStyle} onClick={onClose}>
              {l10n.btn_close}
            </Button>
          </div>
        )}
        {!actions && cancel && (
          <Button data-key="sessionOverlayCancel" sx={buttonStyle} onClick={onClose}>
            {l10n.btn_cancel}
          </Button>
        )}
      </div>
    </div>
  );
}
