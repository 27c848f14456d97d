import { useEffect, useState } from "react";
import { useTheme } from "@mui/material/styles";
import type { Messenger } from "../engine/messenger";
import { ChannelCallError } from "../engine/method_channel";
import { useL10n, type AppLocalizations } from "../l10n/app_localizations";
import { useModel } from "../model/use_model";
import type { DialogStack } from "../popup/dialog_host";
import { Typography } from "../theme/style_helpers";
import { PrimaryButton, SecondaryButton } from "../widget/buttons";
import { useDialogKeys } from "../widget/dialog_keys";
import { Info } from "../widget/info";
import { saveToFile } from "../utils/file_utils";
import type { SessionInfoModel } from "./session_info_model";

export const SESSION_INFO_FILE_NAME = "tolmarconnectsessioninfo.txt";

// The error red of the fields, readable in both themes.
const ERROR_TEXT = "#F44336";

// Why a save failed, in the native side's words when it gave any.
function failureReason(e: unknown): string {
  if (e instanceof ChannelCallError && e.reason) return e.reason;
  return e instanceof Error ? e.message : String(e);
}

function SessionInfoContent(props: {
  model: SessionInfoModel;
  // Settles when the save is done or cancelled; rejects when it failed.
  onSave: (l10n: AppLocalizations) => Promise<unknown>;
  onClose: () => void;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useModel(props.model);
  // A save that failed says so here until the next one is tried.
  const [saveFailure, setSaveFailure] = useState<string | null>(null);
  const save = () => {
    setSaveFailure(null);
    props.onSave(l10n).catch((e: unknown) => setSaveFailure(failureReason(e)));
  };
  // Every opening asks again: the session's facts change while it runs.
  useEffect(() => model.update(), [model]);
  // A label whose value has not come yet (or the reverse) shows as loading.
  const count = Math.max(model.labels.length, model.values.length);
  const keys = useDialogKeys({ onCancel: props.onClose, onDefault: props.onClose });
  return (
    <div
      {...keys}
      data-key="sessionInfoDialog"
      style={{
        width: 440,
        // Within the window, whatever it says below the rows: they scroll.
        maxHeight: "calc(100vh - 64px)",
        boxSizing: "border-box",
        padding: "20px 24px 16px",
        display: "flex",
        flexDirection: "column",
      }}
    >
      <span style={{ ...Typography.titleMedium(theme, 16), marginBottom: 12 }}>
        {l10n.session_information}
      </span>
      <div style={{ maxHeight: 320, minHeight: 0, flex: "0 1 auto", overflowY: "auto" }}>
        {Array.from({ length: count }, (_, i) => (
          <Info
            key={i}
            testKey={`sessionInfoRow${i}`}
            label={model.labels[i]}
            value={model.values[i]}
          />
        ))}
      </div>
      {saveFailure !== null && (
        <div
          data-key="sessionInfoSaveFailure"
          role="alert"
          style={{ fontSize: 13, fontWeight: 600, color: ERROR_TEXT, marginTop: 12 }}
        >
          {l10n.session_info_save_failed(saveFailure)}
        </div>
      )}
      <div style={{ display: "flex", justifyContent: "space-between", marginTop: 16 }}>
        <SecondaryButton testKey="sessionInfoSaveAs" label={l10n.btn_save_as} onPressed={save} />
        <PrimaryButton testKey="sessionInfoOk" label={l10n.btn_ok} onPressed={props.onClose} />
      </div>
    </div>
  );
}

export const SessionInfoDialog = {
  // Over the window's dialogs; an outside click closes it.
  show(
    dialogs: DialogStack,
    model: SessionInfoModel,
    messenger: Messenger,
    log: (...args: unknown[]) => void = console.error,
  ): Promise<null> {
    return dialogs.show<null>(
      (close) => (
        <SessionInfoContent
          model={model}
          onClose={() => close(null)}
          onSave={(l10n) =>
            saveToFile(messenger, l10n, SESSION_INFO_FILE_NAME, model.text, ["txt"]).catch(
              (e: unknown) => {
                log("Session information:", e);
                throw e;
              },
            )
          }
        />
      ),
      { barrierDismissable: true, testKey: "sessionInfoDialogKey" },
    );
  },
};
