import { useState } from "react";
import { useTheme } from "@mui/material/styles";
import { useL10n } from "../../l10n/app_localizations";
import { useModel } from "../../model/use_model";
import { useProvided, type ModelType } from "../../model/model_providers";
import { Typography } from "../../theme/style_helpers";
import { TolmarRadioListTile } from "../../widget/check_controls";
import { DropDownMenu } from "../../widget/menus";
import { InputTextField } from "../../widget/text_fields";
import { ProxyOptions, ProxyType, proxyFormOf, proxyServerText } from "../settings_enums";
import type { SettingsModel } from "../settings_model";
import { STORED_PASSWORD_MASK } from "./setting_controls";

// The labels of the two kinds, the same in every language.
const PROXY_TYPES: readonly [ProxyType, string][] = [
  [ProxyType.http, "HTTP"],
  [ProxyType.socks, "SOCKS"],
];

interface ProxyForm {
  option: ProxyOptions;
  type: ProxyType;
  host: string;
  userName: string;
}

function Label({ text }: { text: string }) {
  const theme = useTheme();
  return <span style={{ ...Typography.bodySmall(theme, 14), fontWeight: 600 }}>{text}</span>;
}

// The proxy settings of either area. It reads its parameters once, when it
// opens, and then shows what it last sent. The stored password never comes
// to the page: its field shows a mask while one is stored, and only a newly
// typed one is sent, once.
export function ProxyPage<M extends SettingsModel>(props: { model: ModelType<M> }) {
  const l10n = useL10n();
  const model = useModel(useProvided(props.model));
  const [form, setForm] = useState<ProxyForm>(() => ({
    ...proxyFormOf(model.getParamValue("ProxyServer")),
    userName: model.getParamValue("ProxyUserName"),
  }));
  const [passwordStored, setPasswordStored] = useState(() => model.getParam("ProxyPassword").isSet);
  // A new field after each sent password, so the page keeps no copy of it.
  const [passwordField, setPasswordField] = useState(0);
  const serverLocked = model.getParam("ProxyServer").isPolicyLocked;
  const userLocked = model.getParam("ProxyUserName").isPolicyLocked;
  const passwordLocked = model.getParam("ProxyPassword").isPolicyLocked;

  // Null keeps the stored password.
  const send = (next: ProxyForm, password: string | null = null) => {
    setForm(next);
    if (password !== null) {
      setPasswordStored(password !== "");
      setPasswordField((n) => n + 1);
    }
    model.setProxyParameter(
      proxyServerText(next.option, next.type, next.host),
      next.userName,
      password,
    );
  };
  const choose = serverLocked ? undefined : (option: ProxyOptions) => send({ ...form, option });
  const radio = (option: ProxyOptions, label: string, testKey: string) => (
    <TolmarRadioListTile
      testKey={testKey}
      label={label}
      value={option}
      groupValue={form.option}
      onChanged={choose}
      maxWidth={780}
    />
  );
  const typeLabel = PROXY_TYPES.find(([t]) => t === form.type)?.[1] ?? "HTTP";
  return (
    <div data-key="proxyPage" style={{ display: "flex", flexDirection: "column", gap: 8 }}>
      {radio(ProxyOptions.system, l10n.use_system_proxy, "proxySystem")}
      {radio(ProxyOptions.none, l10n.do_not_use_proxy, "proxyNone")}
      {radio(ProxyOptions.custom, l10n.use_these_proxy_settings, "proxyCustom")}
      {form.option === ProxyOptions.custom && (
        <div
          data-key="proxyForm"
          style={{
            display: "grid",
            gridTemplateColumns: "1fr 1fr",
            columnGap: 20,
            rowGap: 8,
            maxWidth: 780,
            paddingLeft: 32,
            boxSizing: "border-box",
          }}
        >
          <Label text={l10n.proxy_server} />
          <Label text={l10n.proxy_type} />
          <InputTextField
            testKey="proxyServer"
            label={l10n.proxy_server}
            text={form.host}
            hintText="proxyserver:port"
            enabled={!serverLocked}
            onFocusLost={(host) => {
              if (host !== form.host) send({ ...form, host });
            }}
          />
          <DropDownMenu
            testKey="proxyType"
            label={typeLabel}
            disabled={serverLocked}
            onSelected={(i) => {
              const chosen = PROXY_TYPES[i];
              if (chosen && chosen[0] !== form.type) send({ ...form, type: chosen[0] });
            }}
            items={PROXY_TYPES.map(([t, name]) => (
              <span key={t}>{name}</span>
            ))}
          />
          <Label text={l10n.username} />
          <Label text={l10n.proxy_password} />
          <InputTextField
            testKey="proxyUserName"
            label={l10n.username}
            text={form.userName}
            enabled={!userLocked}
            onFocusLost={(userName) => {
              if (userName !== form.userName) send({ ...form, userName });
            }}
          />
          <InputTextField
            key={passwordField}
            testKey="proxyPassword"
            label={l10n.proxy_password}
            text=""
            obscureText
            hintText={passwordStored ? STORED_PASSWORD_MASK : undefined}
            enabled={!passwordLocked}
            onFocusLost={(password) => {
              // Empty keeps the stored one; the field forgets what was sent.
              if (password !== "") send(form, password);
            }}
          />
        </div>
      )}
    </div>
  );
}
