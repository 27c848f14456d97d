import { useState } from "react";
import { useTheme } from "@mui/material/styles";
import { useL10n } from "../../l10n/app_localizations";
import { useModel } from "../../model/use_model";
import { useProvided, type ModelType } from "../../model/model_providers";
import { Typography } from "../../theme/style_helpers";
import { SecondaryButton } from "../../widget/buttons";
import { TolmarRadioListTile } from "../../widget/check_controls";
import { InputTextField } from "../../widget/text_fields";
import type { CategorisedSettingsModel } from "../categorised_settings_model";
import { TroubleshootingOptions, troubleshootingOptionOf } from "../settings_enums";

// The Log parameter of either area: its default, a debug log (the value the
// area gives) or the user's own text, and where the log file goes.
export function TroubleshootingPage<M extends CategorisedSettingsModel>(props: {
  model: ModelType<M>;
  debugValue: string;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useModel(useProvided(props.model));
  const log = model.getParam("Log");
  const defaultValue = log.defaultValue ?? "";
  // Read once when the page opens; then what it last wrote.
  const [text, setText] = useState(log.value);
  const [choice, setChoice] = useState(() =>
    troubleshootingOptionOf(log.value, log.defaultValue, props.debugValue),
  );
  const write = (value: string) => {
    setText(value);
    model.setParamValue("Log", value);
  };
  const choose = log.isPolicyLocked
    ? undefined
    : (option: TroubleshootingOptions) => {
        setChoice(option);
        if (option === TroubleshootingOptions.defaultLog) write(defaultValue);
        else if (option === TroubleshootingOptions.debugLog) write(props.debugValue);
        else write(text);
      };
  const radio = (option: TroubleshootingOptions, label: string, testKey: string) => (
    <TolmarRadioListTile
      testKey={testKey}
      label={label}
      value={option}
      groupValue={choice}
      onChanged={choose}
    />
  );
  return (
    <div
      data-key="troubleshootingPage"
      style={{ display: "flex", flexDirection: "column", gap: 8, maxWidth: 780 }}
    >
      {radio(TroubleshootingOptions.defaultLog, l10n.log_use_default, "logDefault")}
      {radio(TroubleshootingOptions.debugLog, l10n.log_debug, "logDebug")}
      {radio(TroubleshootingOptions.customLog, l10n.log_custom, "logCustom")}
      <div style={{ paddingLeft: 32 }}>
        <InputTextField
          testKey="logText"
          label="Log"
          text={text}
          maxWidth={370}
          enabled={choice === TroubleshootingOptions.customLog && !log.isPolicyLocked}
          onFocusLost={(value) => write(value)}
        />
      </div>
      <span
        data-key="logLocation"
        style={{ ...Typography.bodySmall(theme, 14), whiteSpace: "pre-wrap", marginTop: 8 }}
      >
        {`${l10n.log_location_info}\n\n${model.logFilePath ?? ""}`}
      </span>
      <div>
        <SecondaryButton
          testKey="logShowInFolder"
          label={l10n.show_in_folder}
          onPressed={() => void model.openLogLocation().catch(() => undefined)}
        />
      </div>
    </div>
  );
}
