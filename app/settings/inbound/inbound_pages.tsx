import { useTheme } from "@mui/material/styles";
import { useL10n } from "../../l10n/app_localizations";
import { useModel } from "../../model/use_model";
import { useProvided } from "../../model/model_providers";
import { CustomColors, Typography, accent } from "../../theme/style_helpers";
import { Clickable, SecondaryButton } from "../../widget/buttons";
import { InfoIcon } from "../../widget/icons";
import { SettingsCheckbox, SettingsDropDown } from "../common/setting_controls";
import { Heading, Text } from "../common/page_texts";
import { SettingsPageLayout } from "../common/settings_header";
import { InboundSettingsModel } from "../inbound_settings_model";
import { DisconnectActionValues, EncryptionValues } from "../settings_enums";
import { parseBool } from "../../utils/value_parsing";

const M = InboundSettingsModel;

export function SecurityPage() {
  useModel(useProvided(M));
  return (
    <SettingsPageLayout>
      {/* Left in English in every language. */}
      <Text text="Encryption" testKey="inboundEncryptionLabel" />
      <SettingsDropDown
        model={M}
        param="Encryption"
        choices={EncryptionValues.inboundEncryption}
        width={370}
      />
    </SettingsPageLayout>
  );
}

export function ConnectionsPage() {
  const l10n = useL10n();
  const model = useModel(useProvided(M));
  const queryConnect = parseBool(model.getParamValue("QueryConnect")) === true;
  return (
    <SettingsPageLayout>
      <Heading text={l10n.settings_connectivity} />
      <SettingsCheckbox model={M} label={l10n.allow_cloud_conns} param="AllowCloudRfb" />
      <Heading text={l10n.filter_connecting_users} />
      <SettingsCheckbox model={M} label={l10n.show_prompt_each_connection} param="QueryConnect" />
      <div style={{ paddingLeft: 20 }}>
        <SettingsCheckbox
          model={M}
          label={l10n.show_prompt_when_logged_on}
          param="QueryOnlyIfLoggedOn"
          forceDisabled={!queryConnect}
        />
      </div>
    </SettingsPageLayout>
  );
}

export function InPrintingPage() {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useModel(useProvided(M));
  const global = parseBool(model.getParamValue("EnableRemotePrinting")) === true;
  return (
    <SettingsPageLayout>
      <SettingsCheckbox
        model={M}
        label={l10n.settings_inbound_print_allow_change}
        param="AllowChangeDefaultPrinter"
      />
      {/* The box takes the width the text measures. */}
      <div
        style={{
          display: "inline-flex",
          flexDirection: "column",
          gap: 12,
          alignSelf: "flex-start",
        }}
      >
        <Text text={l10n.settings_inbound_print_info} testKey="inboundPrintInfo" />
        {global && (
          <UsersPageInfoBox
            testKey="inboundPrintingIsGlobal"
            title={l10n.inbound_printing_is_global_title}
            text={l10n.inbound_printing_is_global_info}
          />
        )}
      </div>
    </SettingsPageLayout>
  );
}

export function InPrivacyPage() {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useModel(useProvided(M));
  return (
    <SettingsPageLayout>
      <Heading text={l10n.protect_computer} />
      <SettingsCheckbox
        model={M}
        label={l10n.notify_on_connection}
        param="ConnNotifyTimeout"
        tickedValue="4"
        untickedValue="0"
      />
      <SettingsCheckbox
        model={M}
        label={l10n.disconnect_users_when_idle}
        param="IdleTimeout"
        tickedValue="3600"
        untickedValue="0"
      />
      {model.hasParam("DisconnectAction") && (
        <div
          data-key="inboundDisconnectAction"
          style={{ display: "flex", alignItems: "center", gap: 16 }}
        >
          <span style={Typography.bodySmall(theme, 14)}>{l10n.when_last_user_disconnects}</span>
          <SettingsDropDown
            model={M}
            param="DisconnectAction"
            choices={DisconnectActionValues.values}
            width={270}
          />
        </div>
      )}
    </SettingsPageLayout>
  );
}

export function UpdatesPage() {
  const l10n = useL10n();
  const model = useModel(useProvided(M));
  return (
    <SettingsPageLayout>
      <Text text={l10n.settings_updates_info} />
      <SettingsCheckbox
        model={M}
        label={l10n.settings_updates_allow}
        param="EnableAutoUpdateChecks"
      />
      <div>
        <SecondaryButton
          testKey="inboundClearOldNotifications"
          label={l10n.settings_updates_clear_old_notifications}
          onPressed={() => model.clearUpdates()}
        />
      </div>
    </SettingsPageLayout>
  );
}

// A note that sends the user on to the users-and-permissions page.
export function UsersPageInfoBox(props: { testKey: string; title: string; text: string }) {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useProvided(M);
  return (
    <div
      data-key={props.testKey}
      role="note"
      style={{
        display: "flex",
        gap: 12,
        padding: 12,
        borderRadius: 4,
        background: CustomColors.infoSectionBg(theme),
      }}
    >
      <InfoIcon size={20} color={accent(theme)} />
      <div style={{ display: "flex", flexDirection: "column", gap: 4 }}>
        <span style={{ ...Typography.titleSmall(theme, 14), fontWeight: 600 }}>{props.title}</span>
        <span
          style={{ ...Typography.bodySmall(theme, 13), display: "inline-flex", flexWrap: "wrap" }}
        >
          <span style={{ whiteSpace: "pre" }}>{props.text}</span>
          <Clickable
            testKey="inboundUsersAndPermsLink"
            label={l10n.users_and_permission_page_text}
            onTap={() => void model.setCurrentCategory("usersAndPerms")}
            style={{ color: accent(theme), textDecoration: "underline" }}
          >
            {l10n.users_and_permission_page_text}
          </Clickable>
        </span>
      </div>
    </div>
  );
}
