import { useTheme } from "@mui/material/styles";
import { useL10n } from "../l10n/app_localizations";
import { useModel } from "../model/use_model";
import type { DesktopNavigator } from "../popup/message_dialog";
import { Typography, disabledGrey, outline } from "../theme/style_helpers";
import { CancelButton, PrimaryButton } from "../widget/buttons";
import { TolmarRadioListTile } from "../widget/check_controls";
import { DialogTitleLine } from "../widget/dialog_frame";
import { useDialogKeys } from "../widget/dialog_keys";
import { TOLMARTextField } from "../widget/text_fields";
import { ElevationMessageResult, type ElevationModel } from "./elevation_model";

function CredentialField(props: {
  label: string;
  testKey: string;
  value: string;
  enabled: boolean;
  password?: boolean;
  onChange: (text: string) => void;
}) {
  const theme = useTheme();
  const text = Typography.bodySmall(theme, 12);
  return (
    <label style={{ display: "flex", flexDirection: "column", gap: 4 }}>
      <span style={{ ...text, color: props.enabled ? text.color : disabledGrey(theme) }}>
        {props.label}
      </span>
      <TOLMARTextField
        testKey={props.testKey}
        label={props.label}
        value={props.value}
        enabled={props.enabled}
        obscureText={props.password}
        onChange={props.onChange}
        style={{
          ...Typography.bodySmall(theme, 14),
          border: `1px solid ${outline(theme)}`,
          borderRadius: 4,
          padding: "4px 8px",
          color: props.enabled ? text.color : disabledGrey(theme),
        }}
      />
    </label>
  );
}

// Asks whether to elevate with an administrator's credentials typed here or
// to let the user at the remote computer give them. The fields show what the
// model will send: the kept user name, and a password typed anew.
export function ElevationDialog({
  model,
  onResult,
}: {
  model: ElevationModel;
  onResult: (result: ElevationMessageResult) => void;
}) {
  useModel(model);
  const l10n = useL10n();
  const theme = useTheme();
  const on = model.withCredentials;
  const choose = (value: boolean) => {
    if (value !== model.withCredentials) model.onCheckboxChanged();
  };
  const keys = useDialogKeys({
    onCancel: () => onResult(ElevationMessageResult.no),
    onDefault: () => onResult(ElevationMessageResult.yes),
  });
  return (
    <div
      {...keys}
      role="alertdialog"
      aria-label={l10n.elevation_title}
      data-key="elevationDialog"
      style={{ width: 440, padding: 16, display: "flex", flexDirection: "column", gap: 14 }}
    >
      <DialogTitleLine gap={6} size={10} />
      <div data-key="elevationTitle" style={Typography.labelLarge(theme, 16)}>
        {l10n.elevation_title}
      </div>
      <div style={{ ...Typography.labelMedium(theme, 12), whiteSpace: "pre-wrap" }}>
        {l10n.elevation_message}
      </div>
      <div role="radiogroup" style={{ display: "flex", flexDirection: "column" }}>
        <TolmarRadioListTile
          testKey="elevationOptionWithoutCred"
          label={l10n.elevation_option_without_cred}
          value={false}
          groupValue={on}
          onChanged={choose}
        />
        <TolmarRadioListTile
          testKey="elevationOptionWithCred"
          label={l10n.elevation_option_with_cred}
          value={true}
          groupValue={on}
          onChanged={choose}
        />
      </div>
      <div style={{ display: "flex", flexDirection: "column", gap: 10, paddingLeft: 28 }}>
        <CredentialField
          testKey="elevationUsername"
          label={l10n.pre_conn_sign_in_username}
          value={model.username}
          enabled={on}
          onChange={(t) => (model.username = t)}
        />
        <CredentialField
          testKey="elevationPassword"
          label={l10n.pre_conn_sign_in_password}
          value={model.password}
          enabled={on}
          password
          onChange={(t) => (model.password = t)}
        />
      </div>
      <div style={{ display: "flex", justifyContent: "flex-end", gap: 8 }}>
        <CancelButton
          testKey="elevationCancelButton"
          label={l10n.btn_cancel}
          onPressed={() => onResult(ElevationMessageResult.no)}
        />
        <PrimaryButton
          testKey="elevationElevateButton"
          label={l10n.btn_elevate}
          onPressed={() => onResult(ElevationMessageResult.yes)}
        />
      </div>
    </div>
  );
}

// The dialog over the session window; it closes only through its buttons.
export function showElevationDialog(
  navigator: DesktopNavigator,
  model: ElevationModel,
): Promise<ElevationMessageResult | null> {
  return navigator.showElevationBox<ElevationMessageResult>((close) => (
    <ElevationDialog model={model} onResult={close} />
  ));
}
