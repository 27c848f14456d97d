import { useTheme } from "@mui/material/styles";
import { useL10n } from "../../l10n/app_localizations";
import { useModel } from "../../model/use_model";
import { useProvided } from "../../model/model_providers";
import { useDialogs } from "../../popup/dialog_host";
import { Typography } from "../../theme/style_helpers";
import { AlternativeButton } from "../../widget/buttons";
import { CheckboxWithText } from "../../widget/check_controls";
import { DropDownMenu } from "../../widget/menus";
import { EditMasterPasswordDlg, RemoveMasterPasswordDlg } from "../master_password_dialogs";
import { OutboundSettingsModel } from "../outbound_settings_model";
import {
  PASSWORD_TIMEOUTS,
  PasswordTimeout,
  PasswordTimeoutLoc,
  passwordTimeoutParamValue,
} from "../settings_enums";

// The privacy page's master password: on or off, how long it is
// remembered, and its change.
export function MasterPassword() {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useModel(useProvided(OutboundSettingsModel));
  const dialogs = useDialogs();
  const store = model.hasParam("PasswordStore") ? model.getParam("PasswordStore") : null;
  const timeout = model.hasParam("PasswordMasterTimeout")
    ? model.getParam("PasswordMasterTimeout")
    : null;
  const locked = (store?.isPolicyLocked ?? false) && model.platformStoreSupported;
  const set = model.masterPasswordSet;
  const open = (change: boolean) =>
    void dialogs.show<boolean>((close) =>
      set && !change ? (
        <RemoveMasterPasswordDlg model={model} close={close} />
      ) : (
        <EditMasterPasswordDlg needsOld={change} model={model} close={close} />
      ),
    );
  return (
    <div
      data-key="masterPasswordSection"
      style={{ display: "flex", flexDirection: "column", gap: 12 }}
    >
      <CheckboxWithText
        testKey="masterPasswordOn"
        label={l10n.settings_privacy_master_password}
        fontSize={14}
        value={set}
        disabled={locked}
        onChanged={() => open(false)}
      />
      {set && (
        <div style={{ display: "flex", alignItems: "center", gap: 8, paddingLeft: 32 }}>
          <span style={Typography.bodySmall(theme, 14)}>
            {l10n.settings_privacy_remember_password_for}
          </span>
          <div style={{ width: 180 }}>
            <DropDownMenu
              testKey="masterPasswordTimeout"
              label={
                model.localizedDelayString ??
                PasswordTimeoutLoc.localizedString(PasswordTimeout.minutes15, l10n)
              }
              disabled={locked || (timeout?.isPolicyLocked ?? false)}
              onSelected={(i) => {
                const choice = PASSWORD_TIMEOUTS[i];
                if (choice !== undefined)
                  model.setParamValue("PasswordMasterTimeout", passwordTimeoutParamValue(choice));
              }}
              items={PASSWORD_TIMEOUTS.map((t) => (
                <span key={t}>{PasswordTimeoutLoc.localizedString(t, l10n)}</span>
              ))}
            />
          </div>
        </div>
      )}
      {set && (
        <div style={{ paddingLeft: 32 }}>
          <AlternativeButton
            testKey="masterPasswordChange"
            label={l10n.change_master_password_title}
            onPressed={locked ? undefined : () => open(true)}
          />
        </div>
      )}
    </div>
  );
}
