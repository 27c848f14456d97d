import { useState, type ReactNode } from "react";
import { useTheme } from "@mui/material/styles";
import { useL10n, type AppLocalizations } from "../../l10n/app_localizations";
import { useProvided } from "../../model/model_providers";
import { useModel } from "../../model/use_model";
import { useDialogs } from "../../popup/dialog_host";
import { showMessageDialog } from "../../popup/message_dialog";
import { Typography } from "../../theme/style_helpers";
import { PrimaryButton } from "../../widget/buttons";
import { InputTextField } from "../../widget/text_fields";
import { SettingsDropDown, SettingsInput } from "../common/setting_controls";
import { InboundAuthModel } from "../inbound_auth_model";
import { InboundSettingsModel } from "../inbound_settings_model";
import { TOLMAR_AUTH } from "../inbound_users_and_perms_model";
import type { SettingEnum } from "../settings_enums";
import { UsersPageInfoBox } from "./inbound_pages";
import { TolmarAuthEditPasswordDialog } from "./users_and_perms_page";

const M = InboundSettingsModel;
export const DUO_SCHEME = "SystemAuth+Duo";
export const RADIUS_SCHEME = "SystemAuth+Radius";
// The standard password user.
const STANDARD_USER = 0;

function Label(props: { text: string }) {
  const theme = useTheme();
  return <span style={{ ...Typography.bodySmall(theme, 14), fontWeight: 600 }}>{props.text}</span>;
}

function Heading(props: { text: string }) {
  const theme = useTheme();
  return (
    <h2 style={{ ...Typography.titleSmall(theme, 16), fontWeight: 600, margin: "8px 0 0" }}>
      {props.text}
    </h2>
  );
}

export function AuthenticationPage() {
  const theme = useTheme();
  const l10n = useL10n();
  const settings = useModel(useProvided(M));
  const auth = useModel(useProvided(InboundAuthModel));
  const dialogs = useDialogs();
  const current = settings.hasParam("Authentication")
    ? settings.getParamValue("Authentication")
    : "";
  const choices: SettingEnum[] = auth.authMethods.map((m) => ({
    value: m.paramValue,
    displayName: () => m.name,
  }));

  // Guards the way into and out of the password scheme.
  const preSettingCheck = async (value: string): Promise<boolean> => {
    const now = settings.getParamValue("Authentication");
    if (value === now) return true;
    if (now === TOLMAR_AUTH) {
      if (await auth.hasPasswords()) {
        const answer = await showMessageDialog(
          dialogs,
          l10n.remove_tolmar_auth_passwords_query,
          "question",
        );
        if (answer === "yes") auth.removePasswords();
      }
      return true;
    }
    if (value === TOLMAR_AUTH && !(await auth.hasPassword(STANDARD_USER))) {
      const set = await dialogs.show<boolean>(
        (close) => <TolmarAuthEditPasswordDialog userIndex={STANDARD_USER} onClose={close} />,
        { barrierDismissable: false, testKey: "editPasswordDialog" },
      );
      return set === true;
    }
    return true;
  };

  return (
    <div data-key="authenticationPage" style={{ overflowY: "auto" }}>
      {/* The column is as wide as its first sentence. */}
      <div style={{ display: "inline-flex", flexDirection: "column", gap: 12, maxWidth: "100%" }}>
        <span style={Typography.bodySmall(theme, 14)}>{l10n.inbound_auth_heading_desc}</span>
        <Label text={l10n.authentication_method} />
        {settings.hasParam("Authentication") && (
          <SettingsDropDown
            model={M}
            param="Authentication"
            choices={choices}
            description={auth.fromParam(current).description}
            preSelectionCheck={preSettingCheck}
          />
        )}
        <UsersPageInfoBox
          testKey="authInfoRegion"
          title={l10n.auth_info_region_title}
          text={l10n.auth_info_region_text}
        />
        {/* Keyed by scheme: a panel starts collapsed when its scheme returns. */}
        {current === DUO_SCHEME && <DuoAuthRegion key="duo" />}
        {current === RADIUS_SCHEME && <RadiusAuthRegion key="radius" />}
      </div>
    </div>
  );
}

function SetupButton(props: { testKey: string; label: string; onPressed: () => void }) {
  return (
    <div style={{ maxWidth: 180 }}>
      <PrimaryButton
        testKey={props.testKey}
        label={props.label}
        height={34}
        onPressed={props.onPressed}
      />
    </div>
  );
}

function Field(props: { label: string; children: ReactNode }) {
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 4 }}>
      <Label text={props.label} />
      {props.children}
    </div>
  );
}

function DuoAuthRegion() {
  const theme = useTheme();
  const l10n = useL10n();
  const auth = useProvided(InboundAuthModel);
  const settings = useModel(useProvided(M));
  const [expanded, setExpanded] = useState(false);
  // Read when the panel opens: later updates show the next time. The
  // secret never comes back from the server, so its field starts empty.
  const loaded = () => ({
    integrationKey: auth.duoSettings.integrationKey,
    secretKey: "",
    apiHost: auth.duoSettings.apiHost,
  });
  const [texts, setTexts] = useState(loaded);
  if (!expanded)
    return (
      <SetupButton
        testKey="authSetupDuo"
        label={l10n.auth_setup_duo}
        onPressed={() => {
          setTexts(loaded());
          setExpanded(true);
        }}
      />
    );
  const locked =
    settings.hasParam("DuoCredentials") && settings.getParam("DuoCredentials").isPolicyLocked;
  const field = (key: keyof typeof texts, label: string, masked = false) => (
    <Field label={label}>
      <InputTextField
        testKey={`duo_${key}`}
        label={label}
        text={texts[key]}
        enabled={!locked}
        obscureText={masked}
        hintText={masked && auth.duoSettings.secretKeyIsSet ? "\u2022".repeat(8) : undefined}
        onChanged={(t) => setTexts((old) => ({ ...old, [key]: t }))}
      />
    </Field>
  );
  return (
    <div data-key="duoAuthRegion" style={{ display: "flex", flexDirection: "column", gap: 12 }}>
      <Heading text={l10n.auth_setup_duo_title} />
      <span style={Typography.bodySmall(theme, 14)}>{l10n.auth_setup_duo_desc}</span>
      {field("integrationKey", l10n.auth_duo_int_key)}
      {field("secretKey", l10n.auth_duo_secret_key, true)}
      {field("apiHost", l10n.auth_duo_api_host)}
      <SetupButton
        testKey="authFinishDuo"
        label={l10n.auth_finish_setup}
        onPressed={() => {
          auth.setDuoParam(texts.integrationKey, texts.secretKey, texts.apiHost);
          // The secret is not kept once sent.
          setTexts((old) => ({ ...old, secretKey: "" }));
          setExpanded(false);
        }}
      />
    </div>
  );
}

type RadiusRow = {
  label: (l: AppLocalizations) => string;
  param: string;
  hint?: (l: AppLocalizations) => string;
  description?: (l: AppLocalizations) => string;
  hidden?: boolean;
  dropDown?: boolean;
};

const RADIUS_ROWS: readonly RadiusRow[] = [
  {
    label: (l) => l.auth_radius_server,
    param: "RadiusServer",
    hint: (l) => l.auth_radius_server_hint,
  },
  {
    label: (l) => l.auth_radius_secret,
    param: "RadiusSecret",
    hint: (l) => l.auth_radius_secret_hint,
    hidden: true,
  },
  {
    label: (l) => l.auth_radius_client_address,
    param: "RadiusAddress",
    hint: (l) => l.auth_radius_client_hint,
  },
  {
    label: (l) => l.auth_radius_connect_client_prompt,
    param: "RadiusPrompt",
    description: (l) => l.auth_radius_connect_client_prompt_info,
  },
  {
    label: (l) => l.auth_radius_protocol,
    param: "RadiusAuthenticationProtocol",
    description: (l) => l.auth_radius_protocol_info,
    dropDown: true,
  },
  {
    label: (l) => l.auth_radius_timeout,
    param: "RadiusTimeout",
    description: (l) => l.auth_radius_timeout_info,
  },
  {
    label: (l) => l.auth_radius_num_packets,
    param: "RadiusRequestPackets",
    description: (l) => l.auth_radius_num_packets_info,
  },
  {
    label: (l) => l.auth_radius_packet_interval,
    param: "RadiusPacketInterval",
    description: (l) => l.auth_radius_packet_interval_info,
  },
];

function RadiusAuthRegion() {
  const l10n = useL10n();
  const settings = useModel(useProvided(M));
  const [expanded, setExpanded] = useState(false);
  if (!expanded)
    return (
      <SetupButton
        testKey="authSetupRadius"
        label={l10n.auth_setup_radius}
        onPressed={() => setExpanded(true)}
      />
    );
  return (
    <div data-key="radiusAuthRegion" style={{ display: "flex", flexDirection: "column", gap: 12 }}>
      <Heading text={l10n.auth_setup_radius_title} />
      {RADIUS_ROWS.filter((r) => settings.hasParam(r.param)).map((r) => (
        <Field key={r.param} label={r.label(l10n)}>
          {r.dropDown ? (
            <SettingsDropDown
              model={M}
              param={r.param}
              choices={settings
                .getParam(r.param)
                .allowedValues.map((v) => ({ value: v, displayName: () => v }))}
              description={r.description?.(l10n)}
            />
          ) : (
            <SettingsInput
              model={M}
              param={r.param}
              hintText={r.hint?.(l10n)}
              hiddenText={r.hidden}
              showDescription={r.description !== undefined}
              description={r.description?.(l10n)}
            />
          )}
        </Field>
      ))}
      {/* Each field was written when it lost the focus. */}
      <SetupButton
        testKey="authFinishRadius"
        label={l10n.auth_finish_setup}
        onPressed={() => setExpanded(false)}
      />
    </div>
  );
}
