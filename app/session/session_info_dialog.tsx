import { useEffect } from "react";
import { useTheme } from "@mui/material/styles";
import type { Messenger } from "../engine/messenger";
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

function SessionInfoContent(props: {
  model: SessionInfoModel;
  onSave: (l10n: AppLocalizations) => void;
  onClose: () => void;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useModel(props.model);
  // Every opening asks again: the session's facts change while it runs.
  useEffect(() => model.update(), [model]);
  // A label whose value has not come yet (or the reverse) shows as loading.
  const count = Math.max(model.labels.length, model.values.length);
  const keys = useDialogKeys({ onCancel: props.onClose, onDefault: props.onClose });
  return (
    <div
      {...keys}
      data-key="sessionInfoDialog"
      style={{ width: 440, padding: "20px 24px 16px", display: "flex", flexDirection: "column" }}
    >
      <span style={{ ...Typography.titleMedium(theme, 16), marginBottom: 12 }}>
        {l10n.session_information}
      </span>
      <div style={{ maxHeight: 320, overflowY: "auto" }}>
        {Array.from({ length: count }, (_, i) => (
          <Info
            key={i}
            testKey={`sessionInfoRow${i}`}
            label={model.labels[i]}
            value={model.values[i]}
          />
        ))}
      </div>
      <div style={{ display: "flex", justifyContent: "space-between", marginTop: 16 }}>
        <SecondaryButton
          testKey="sessionInfoSaveAs"
          label={l10n.btn_save_as}
          onPressed={() => props.onSave(l10n)}
        />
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
          onSave={(l10n) => {
            saveToFile(messenger, l10n, SESSION_INFO_FILE_NAME, model.text, ["txt"]).catch((e) =>
              log("Session information:", e),
            );
          }}
        />
      ),
      { barrierDismissable: true, testKey: "sessionInfoDialogKey" },
    );
  },
};
