import { useTheme } from "@mui/material/styles";
import { useL10n, type AppLocalizations } from "../../l10n/app_localizations";
import { useProvided, type ModelType } from "../../model/model_providers";
import { ACCENT_BLUE } from "../../theme/theme_provider";
import { parseBool } from "../../utils/value_parsing";
import { CheckboxWithText } from "../../widget/check_controls";
import { CheckIcon } from "../../widget/icons";
import { DROP_DOWN_HEIGHT, DropDownMenu } from "../../widget/menus";
import { InputTextField } from "../../widget/text_fields";
import type { SettingEnum } from "../settings_enums";
import type { SettingsModel } from "../settings_model";
import { SettingDescriptionTooltipRegion } from "./policy_marks";

// The box of a parameter's text: with both values given, exactly those two
// tick and clear it; otherwise the text read as a truth value. Anything
// else is undecided (null).
export function checkboxState(value: string, ticked?: string, unticked?: string): boolean | null {
  if (ticked !== undefined && unticked !== undefined)
    return value === ticked ? true : value === unticked ? false : null;
  return parseBool(value);
}

export type ValueMatch = (choice: string, value: string) => boolean;
const sameText: ValueMatch = (a, b) => a === b;

// A flag's choices ("true", "false") match the texts the native side keeps
// ("1", "0").
export const sameTruth: ValueMatch = (a, b) => {
  const v = parseBool(b);
  return v !== null && parseBool(a) === v;
};

// The text a drop-down shows: the matching choice's name, else the value
// as it stands.
export function dropDownLabel(
  value: string,
  choices: readonly SettingEnum[],
  l10n: AppLocalizations,
  matches: ValueMatch = sameText,
): string {
  return choices.find((c) => matches(c.value, value))?.displayName(l10n) ?? value;
}

export function SettingsCheckbox<M extends SettingsModel>(props: {
  model: ModelType<M>;
  label: string;
  param: string;
  labelSize?: number;
  forceDisabled?: boolean;
  tickedValue?: string;
  untickedValue?: string;
}) {
  const model = useProvided(props.model);
  // A parameter this configuration lacks has no control.
  if (!model.hasParam(props.param)) return null;
  const p = model.getParam(props.param);
  return (
    <CheckboxWithText
      testKey={`settingsCheckbox_${props.param}`}
      label={props.label}
      fontSize={props.labelSize ?? 14}
      value={checkboxState(p.value, props.tickedValue, props.untickedValue)}
      disabled={props.forceDisabled || p.isPolicyLocked}
      onChanged={(ticked) =>
        model.setParamValue(
          props.param,
          ticked ? (props.tickedValue ?? "1") : (props.untickedValue ?? "0"),
        )
      }
    />
  );
}

export function SettingsDropDown<M extends SettingsModel>(props: {
  model: ModelType<M>;
  param: string;
  choices: readonly SettingEnum[];
  description?: string;
  width?: number;
  backgroundColor?: string;
  // Asked with the chosen value before it is written; no: nothing written.
  preSelectionCheck?: (value: string) => Promise<boolean>;
  matches?: ValueMatch;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useProvided(props.model);
  if (!model.hasParam(props.param)) return null;
  const p = model.getParam(props.param);
  const choose = async (value: string) => {
    if (props.preSelectionCheck && !(await props.preSelectionCheck(value))) return;
    model.setParamValue(props.param, value);
  };
  return (
    <div
      style={{
        display: "flex",
        alignItems: "center",
        gap: 8,
        width: props.width ?? "100%",
        height: DROP_DOWN_HEIGHT,
      }}
    >
      <DropDownMenu
        testKey={`settingsDropDown_${props.param}`}
        label={dropDownLabel(p.value, props.choices, l10n, props.matches)}
        disabled={p.isPolicyLocked}
        backgroundColor={props.backgroundColor}
        onSelected={(i) => {
          const choice = props.choices[i];
          if (choice) void choose(choice.value);
        }}
        items={props.choices.map((c) => (
          <span
            key={c.value}
            style={{ display: "flex", alignItems: "center", width: "100%", gap: 8 }}
          >
            <span style={{ flex: 1, color: theme.app.text.bodySmall.color }}>
              {c.displayName(l10n)}
            </span>
            {(props.matches ?? sameText)(c.value, p.value) && (
              <CheckIcon size={14} color={ACCENT_BLUE} />
            )}
          </span>
        ))}
      />
      {props.description !== undefined && (
        <SettingDescriptionTooltipRegion
          description={props.description}
          isPolicyLocked={p.isPolicyLocked}
        />
      )}
    </div>
  );
}

// Stands for a stored password, which the page never has.
export const STORED_PASSWORD_MASK = "\u2022".repeat(8);

export function SettingsInput<M extends SettingsModel>(props: {
  model: ModelType<M>;
  param: string;
  hintText?: string;
  maxWidth?: number;
  hiddenText?: boolean;
  showDescription?: boolean;
  description?: string;
}) {
  const model = useProvided(props.model);
  const p = model.getParam(props.param);
  const hidden = props.hiddenText ?? false;
  const field = (
    <InputTextField
      testKey={`settingsInput_${props.param}`}
      label={props.param}
      text={p.value}
      hintText={hidden && p.isSet ? STORED_PASSWORD_MASK : props.hintText}
      maxWidth={props.maxWidth}
      enabled={!p.isPolicyLocked}
      obscureText={hidden}
      digitsOnly={p.type === "int"}
      onFocusLost={(text) => {
        // The page never holds a stored password: an empty hidden field
        // means "keep it", and only a newly typed one is sent.
        if (hidden && text === "") return;
        model.setParamValue(props.param, text, hidden);
      }}
    />
  );
  if (!props.showDescription) return field;
  return (
    <div style={{ display: "flex", alignItems: "center", gap: 8, maxWidth: props.maxWidth }}>
      {field}
      <SettingDescriptionTooltipRegion
        description={props.description ?? p.description}
        isPolicyLocked={p.isPolicyLocked}
      />
    </div>
  );
}
