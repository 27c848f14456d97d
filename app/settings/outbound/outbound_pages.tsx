import { useTheme } from "@mui/material/styles";
import { useL10n } from "../../l10n/app_localizations";
import { useModel } from "../../model/use_model";
import { useProvided } from "../../model/model_providers";
import { showMessageDialog } from "../../popup/message_dialog";
import { useDialogs } from "../../popup/dialog_host";
import { Typography } from "../../theme/style_helpers";
import { AlternativeButton, PrimaryButton } from "../../widget/buttons";
import { parseBool } from "../../utils/value_parsing";
import { SettingsCheckbox, SettingsDropDown } from "../common/setting_controls";
import { Heading, Text } from "../common/page_texts";
import { SettingsPageLayout } from "../common/settings_header";
import { OutboundSettingsModel } from "../outbound_settings_model";
import { MasterPassword } from "./master_password_section";
import type { SettingEnum } from "../settings_enums";

const M = OutboundSettingsModel;

export function OutPrivacyPage() {
  const l10n = useL10n();
  const model = useModel(useProvided(M));
  const dialogs = useDialogs();
  const forgetAll = async () => {
    const answer = await showMessageDialog(
      dialogs,
      l10n.forget_sensitve_data_confirm_msg,
      "question",
    );
    if (answer === "yes") void model.forgetAllSensitiveData().catch(() => undefined);
  };
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 16, maxWidth: 780 }}>
      <SettingsCheckbox
        model={M}
        label={l10n.settings_privacy_audio}
        param="AudioVolume"
        tickedValue="100"
        untickedValue="0"
      />
      <SettingsCheckbox model={M} label={l10n.settings_privacy_copy_paste} param="ClientCutText" />
      <Heading text={l10n.settings_privacy_password_section} />
      <SettingsCheckbox
        model={M}
        label={l10n.settings_privacy_remember_password_prompt}
        param="PasswordStoreOffer"
      />
      <MasterPassword />
      <Heading text={l10n.settings_privacy_desktop_preview_section} />
      <SettingsCheckbox
        model={M}
        label={l10n.settings_privacy_hide_screenshots}
        param="HideScreenshots"
      />
      <div style={{ maxWidth: 178 }}>
        <AlternativeButton
          testKey="forgetAllSensitiveData"
          label={l10n.settings_privacy_forget_all_sensitive_data}
          onPressed={() => void forgetAll()}
        />
      </div>
    </div>
  );
}

// Empty while the configuration has no Theme.
export function AppearancePage() {
  const theme = useTheme();
  const model = useModel(useProvided(M));
  if (!model.hasParam("Theme")) return <SettingsPageLayout testKey="appearancePage" />;
  const choices: SettingEnum[] = model
    .getParam("Theme")
    .getAllowedValues()
    .map((v) => ({ value: v.value, displayName: () => v.displayName() }));
  return (
    <SettingsPageLayout testKey="appearancePage">
      {/* Left in English in every language. */}
      <span style={Typography.bodySmall(theme, 14)}>UI Theme</span>
      <SettingsDropDown model={M} param="Theme" choices={choices} width={180} />
    </SettingsPageLayout>
  );
}

export function OutPrintingPage() {
  const l10n = useL10n();
  const model = useModel(useProvided(M));
  const sharing = parseBool(model.getParamValue("EnableRemotePrinting")) === true;
  return (
    <SettingsPageLayout>
      <SettingsCheckbox
        model={M}
        label={l10n.settings_printing_share_default}
        param="EnableRemotePrinting"
      />
      <div style={{ paddingLeft: 32 }}>
        <SettingsCheckbox
          model={M}
          label={l10n.settings_printing_default_for_tolmar_server}
          param="ChangeServerDefaultPrinter"
          forceDisabled={!sharing}
        />
      </div>
      <Text
        testKey="printingInfo"
        text={(sharing ? model.printingInfoText : model.printingDisabledText) ?? ""}
      />
    </SettingsPageLayout>
  );
}

export function RecordingPage() {
  const l10n = useL10n();
  const model = useModel(useProvided(M));
  const dialogs = useDialogs();
  const folderLocked = model.getParam("SessionRecordStorageFolder").isPolicyLocked;
  const chooseFolder = async () => {
    const refused = await model
      .chooseRecordingFolder(l10n.settings_recording_choose_folder_title)
      .catch((e: unknown) => String(e));
    // The native side's reason, as text.
    if (refused !== null) await showMessageDialog(dialogs, refused, "error");
  };
  return (
    <SettingsPageLayout>
      <SettingsCheckbox
        model={M}
        label={l10n.settings_recording_record_all}
        param="SessionRecordAllSessions"
      />
      <SettingsCheckbox
        model={M}
        label={l10n.settings_recording_allow_start_stop}
        param="SessionRecordAllowUserControl"
      />
      <SettingsCheckbox
        model={M}
        label={l10n.settings_recording_storage_folder_prompt}
        param="SessionRecordAllowDirOverride"
      />
      <SettingsCheckbox
        model={M}
        label={l10n.settings_recording_start_new_for_resolution_change}
        param="SessionRecordNewFileOnIncrease"
      />
      <Text
        testKey="recordingExample"
        width={780}
        text={`${l10n.settings_recording_save_file_format}:\n${model.exampleRecordingFile ?? ""}`}
      />
      <div style={{ display: "flex", gap: 12, alignItems: "center" }}>
        <PrimaryButton
          testKey="recordingShowInFolder"
          label={l10n.show_in_folder}
          minWidth={130}
          height={30}
          compact
          onPressed={() => void model.openRecordingLocation().catch(() => undefined)}
        />
        <AlternativeButton
          testKey="recordingChooseFolder"
          label={l10n.settings_recording_choose_folder}
          height={30}
          onPressed={folderLocked ? undefined : () => void chooseFolder()}
        />
        <AlternativeButton
          testKey="recordingResetFolder"
          label={l10n.settings_reset_to_default}
          height={30}
          onPressed={
            folderLocked ? undefined : () => model.resetToDefault("SessionRecordStorageFolder")
          }
        />
      </div>
    </SettingsPageLayout>
  );
}
