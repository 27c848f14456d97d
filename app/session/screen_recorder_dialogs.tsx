import Button from "@mui/material/Button";
import IconButton from "@mui/material/IconButton";
import { useEffect, useRef } from "react";
import { useL10n } from "../l10n/app_localizations";
import { useModel } from "../model/use_model";
import { ClearIcon, FolderIcon } from "../widget/icons";
import { SESSION_PANEL } from "./disconnect_dialog";
import { NO_TIMEOUT_SECONDS, type ScreenRecorderModel } from "./screen_recorder_model";

// Top centre of the desktop, 30 px down.
export const TOP_CENTRE_OVER_DESKTOP = {
  position: "absolute",
  top: 30,
  left: 0,
  right: 0,
  display: "flex",
  justifyContent: "center",
  pointerEvents: "none",
} as const;

const buttonStyle = {
  height: 32,
  color: "white",
  textTransform: "none",
  fontSize: 13,
  borderRadius: "4px",
} as const;

// The recorder's notice or its start prompt. A new text restarts the
// auto-hide timer; the prompt has no timeout of its own.
export function ScreenRecorderInfoDialog({ model }: { model: ScreenRecorderModel }) {
  const l10n = useL10n();
  useModel(model);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const lastText = useRef<string | undefined>(undefined);
  const stopTimer = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => {
    if (model.infoText === lastText.current) return;
    lastText.current = model.infoText;
    stopTimer();
    const seconds = model.timeoutSeconds ?? NO_TIMEOUT_SECONDS;
    timer.current = setTimeout(() => {
      timer.current = null;
      model.hideInfo();
    }, seconds * 1000);
  });
  useEffect(() => stopTimer, []);
  const close = () => {
    stopTimer();
    model.hideInfo();
  };
  return (
    <div
      role="dialog"
      aria-label={model.infoText}
      data-key="screenRecorderInfoDialog"
      style={{ ...SESSION_PANEL, width: 400, boxSizing: "border-box", pointerEvents: "auto" }}
    >
      <div style={{ display: "flex", alignItems: "center", gap: 80 }}>
        <div style={{ flex: 1, fontSize: "14pt" }} data-key="screenRecorderInfoText">
          {model.infoText}
        </div>
        <IconButton
          data-key="screenRecorderInfoClose"
          aria-label={l10n.btn_close}
          size="small"
          sx={{ color: "white", width: 28, height: 28 }}
          onClick={close}
        >
          <ClearIcon size={20} />
        </IconButton>
      </div>
      {model.showType === "start" && (
        <div style={{ display: "flex", gap: 10, marginTop: 25 }}>
          <IconButton
            data-key="screenRecorderFolderButton"
            aria-label={l10n.screen_recorder_choose_folder}
            title={l10n.screen_recorder_choose_folder}
            sx={{
              color: "white",
              width: 32,
              height: 32,
              borderRadius: "4px",
              background: "#454B55",
              "&:hover": { background: "#50565F" },
            }}
            onClick={() => void model.pickFolder()}
          >
            <FolderIcon size={18} />
          </IconButton>
          <Button
            data-key="screenRecorderStartButton"
            variant="contained"
            sx={{ ...buttonStyle, flex: 1 }}
            onClick={() => {
              stopTimer();
              void model.startRecording();
            }}
          >
            {model.startButtonText}
          </Button>
        </div>
      )}
    </div>
  );
}

// After a recording: where the file is, and a way to open that folder.
export function ScreenRecorderResultDialog({ model }: { model: ScreenRecorderModel }) {
  const l10n = useL10n();
  useModel(model);
  return (
    <div
      role="dialog"
      aria-label={l10n.screen_recorder_has_stopped}
      data-key="screenRecorderResultDialog"
      style={{
        ...SESSION_PANEL,
        width: 380,
        height: 200,
        boxSizing: "border-box",
        justifyContent: "space-between",
      }}
    >
      <div style={{ fontSize: "14pt", color: "white" }}>{l10n.screen_recorder_has_stopped}</div>
      <div
        data-key="screenRecorderResultText"
        style={{
          textAlign: "center",
          fontSize: "12pt",
          color: "white",
          whiteSpace: "pre-line",
          overflowWrap: "anywhere",
        }}
      >
        {l10n.screen_recorder_folder_text(model.videoFolder ?? "")}
      </div>
      <div style={{ display: "flex", gap: 10 }}>
        <Button
          data-key="screenRecorderResultClose"
          sx={{
            ...buttonStyle,
            flex: 1,
            background: "#454B55",
            "&:hover": { background: "#50565F" },
          }}
          onClick={() => model.closeResult()}
        >
          {l10n.btn_close}
        </Button>
        <Button
          data-key="screenRecorderOpenFolder"
          variant="contained"
          sx={{ ...buttonStyle, flex: 2 }}
          onClick={() => void model.openRecordingLocation()}
        >
          {l10n.screen_recorder_folder_button_text}
        </Button>
      </div>
    </div>
  );
}
