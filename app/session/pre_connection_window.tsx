import { useEffect, useState, type ReactNode } from "react";
import Dialog from "@mui/material/Dialog";
import { useTheme, type Theme } from "@mui/material/styles";
import type { AppLocalizations } from "../l10n/app_localizations";
import { useL10n } from "../l10n/app_localizations";
import { useModel } from "../model/use_model";
import { DANGER_RED, isDark } from "../theme/theme_provider";
import { CancelButton, CopyIconButton, PrimaryButton, SecondaryButton } from "../widget/buttons";
import { TolmarCheckbox } from "../widget/check_controls";
import { useDialogKeys } from "../widget/dialog_keys";
import { EyeIcon, MonitorIcon } from "../widget/icons";
import { TOLMARTextField } from "../widget/text_fields";
import {
  IdStatus,
  PreConnectionScreen,
  type PreConnectionViewModel,
} from "./pre_connection_view_model";

// The banner of each identity status: texts and the role of its colours.
type BannerRole = "warning" | "success" | "error";

export interface Banner {
  title: string;
  subtitle: string;
  background: string;
  text: string;
}

function roleOf(status: IdStatus): BannerRole {
  if (status === IdStatus.idNew) return "warning";
  if (status === IdStatus.idPreShared) return "success";
  return "error";
}

function colours(role: BannerRole, theme: Theme): { background: string; text: string } {
  const dark = isDark(theme);
  switch (role) {
    case "warning":
      return dark
        ? { background: "rgba(255, 200, 0, 0.15)", text: "#F0D064" }
        : { background: "#FEF6D9", text: "#8F6E00" };
    case "success":
      // The green at 20% in the dark theme (CSS reads "#RRGGBBAA", not alpha first).
      return { background: dark ? "rgba(21, 122, 71, 0.2)" : "#DAF6E7", text: "#157A47" };
    case "error":
      return { background: DANGER_RED, text: "#FFFFFF" };
  }
}

export function idStatusBanner(status: IdStatus, l10n: AppLocalizations, theme: Theme): Banner {
  const texts: Record<IdStatus, [string, string]> = {
    [IdStatus.idOk]: ["", ""],
    [IdStatus.idNew]: [
      l10n.security_dialog_banner_idNew_title,
      l10n.security_dialog_banner_idNew_subtitle,
    ],
    [IdStatus.idMatchesAnotherServer]: [
      l10n.security_dialog_banner_idMatchesAnotherServer_title,
      l10n.security_dialog_banner_idMatchesAnotherServer_subtitle,
    ],
    [IdStatus.idChanged]: [
      l10n.security_dialog_banner_idChanged_title,
      l10n.security_dialog_banner_idChanged_subtitle,
    ],
    [IdStatus.idMissing]: [
      l10n.security_dialog_banner_idMissing_title,
      l10n.security_dialog_banner_idMissing_subtitle,
    ],
    [IdStatus.idPreShared]: [
      l10n.security_dialog_banner_idPreshared_title,
      l10n.security_dialog_banner_idPreshared_subtitle,
    ],
    [IdStatus.idArd]: [
      l10n.security_dialog_banner_idArd_title,
      l10n.security_dialog_banner_idArd_subtitle,
    ],
  };
  const [title, subtitle] = texts[status];
  return { title, subtitle, ...colours(roleOf(status), theme) };
}

function ErrorSymbol({ color }: { color: string }) {
  return (
    <svg width={28} height={28} viewBox="0 0 24 24" aria-hidden>
      <circle cx={12} cy={12} r={10} fill="none" stroke={color} strokeWidth={2} />
      <rect x={11} y={6} width={2} height={8} fill={color} />
      <rect x={11} y={16} width={2} height={2} fill={color} />
    </svg>
  );
}

export function IdentityBannerLayout({ banner }: { banner: Banner }) {
  return (
    <div
      data-key="identityBanner"
      style={{
        background: banner.background,
        color: banner.text,
        display: "flex",
        alignItems: "center",
        padding: "16px 24px",
        gap: 16,
      }}
    >
      <div style={{ flex: 1 }}>
        <div style={{ fontSize: 18, fontWeight: 600 }}>{banner.title}</div>
        {banner.subtitle && <div style={{ fontSize: 13, marginTop: 4 }}>{banner.subtitle}</div>}
      </div>
      <ErrorSymbol color={banner.text} />
    </div>
  );
}

// The server's name, and in the full form its host, catchphrase and signature.
export function RemoteComputerIdentity({
  model,
  compact,
  writeClipboard,
}: {
  model: PreConnectionViewModel;
  compact: boolean;
  writeClipboard?: (text: string) => Promise<void>;
}) {
  const l10n = useL10n();
  const theme = useTheme();
  const info = model.serverInfo;
  const name = info?.serverName || l10n.security_server_identity_unknown_name;
  const detail = (label: string, value: ReactNode, key: string) => (
    <div data-key={key} style={{ marginTop: 12 }}>
      <div style={{ fontSize: 11, opacity: 0.7, letterSpacing: 1 }}>{label}</div>
      <div style={{ display: "flex", alignItems: "center", gap: 6, fontSize: 14 }}>{value}</div>
    </div>
  );
  return (
    <div
      data-key="remoteComputerIdentity"
      style={{
        border: `1px solid ${theme.palette.divider}`,
        borderRadius: 8,
        padding: 16,
      }}
    >
      <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
        <MonitorIcon size={28} />
        <div style={{ minWidth: 0 }}>
          <div
            title={name}
            style={{
              fontWeight: 600,
              whiteSpace: "nowrap",
              overflow: "hidden",
              textOverflow: "ellipsis",
            }}
          >
            {name}
          </div>
          {!compact && (
            <div style={{ fontSize: 13, opacity: 0.7 }}>
              {info?.host || l10n.security_server_identity_unknown_host}
            </div>
          )}
        </div>
      </div>
      {!compact && (
        <div style={{ marginTop: 16 }}>
          {detail(
            l10n.security_server_identity_catchphrase,
            info?.catchphrase ? (
              <>
                <span data-key="catchphraseValue">{info.catchphrase}</span>
                <CopyIconButton
                  testKey="copyCatchphrase"
                  text={info.catchphrase}
                  iconSize={15}
                  tooltip={l10n.security_copy_catchphrase}
                  writeClipboard={writeClipboard}
                />
              </>
            ) : (
              <span data-key="catchphraseValue">
                {l10n.security_server_identity_unknown_catchphrase}
              </span>
            ),
            "catchphraseBlock",
          )}
          {detail(
            l10n.security_server_identity_signature,
            <span data-key="signatureValue">
              {info?.signature || l10n.security_server_identity_unknown_signature}
            </span>,
            "signatureBlock",
          )}
        </div>
      )}
    </div>
  );
}

export function SecurityInfoText({ label, value }: { label: string; value: string }) {
  return (
    <div style={{ display: "flex", justifyContent: "space-between", gap: 16 }}>
      <span>{label}</span>
      <span>{value}</span>
    </div>
  );
}

function DialogShell(props: {
  label: string;
  banner: Banner | null;
  width?: number;
  height: number;
  children: ReactNode;
  actions: ReactNode;
  testKey: string;
  // Enter's default button; Escape is the window's.
  onDefault?: () => void;
  defaultEnabled?: boolean;
  focusKey?: unknown;
}) {
  const keys = useDialogKeys({
    onDefault: props.onDefault,
    defaultEnabled: props.defaultEnabled,
    focusKey: props.focusKey,
  });
  const width = props.width ?? 500;
  // The content column is `width` inside its padding, and the banner wraps
  // within the same width rather than widening the dialog past it.
  return (
    <div
      {...keys}
      role="alertdialog"
      aria-label={props.label}
      data-key={props.testKey}
      style={{ width: width + 48 }}
    >
      {props.banner && <IdentityBannerLayout banner={props.banner} />}
      <div
        style={{
          boxSizing: "content-box",
          width,
          minHeight: props.height,
          padding: "20px 24px",
          display: "flex",
          flexDirection: "column",
          gap: 16,
        }}
      >
        {props.children}
      </div>
      <div style={{ display: "flex", justifyContent: "flex-end", gap: 8, padding: "0 24px 20px" }}>
        {props.actions}
      </div>
    </div>
  );
}

export function IdentityDialogLayout({
  model,
  onClose,
}: {
  model: PreConnectionViewModel;
  onClose: () => void;
}) {
  const l10n = useL10n();
  const theme = useTheme();
  const status = model.idStatus ?? IdStatus.idOk;
  const missing = status === IdStatus.idMissing;
  const next = () => {
    model.processSecurityResult();
    onClose();
  };
  // Enter goes on past a device seen the first time (or one the cloud
  // vouches for); a changed or missing identity is never waved through by
  // a key pressed for the dialog before.
  const enterGoesOn = status === IdStatus.idNew || status === IdStatus.idPreShared;
  return (
    <DialogShell
      testKey="identityDialog"
      label={l10n.security_dialog_identity_title}
      banner={idStatusBanner(status, l10n, theme)}
      height={missing ? 100 : 400}
      onDefault={enterGoesOn ? next : undefined}
      actions={
        <>
          <CancelButton
            testKey="authScreenCloseButton"
            label={l10n.btn_cancel}
            onPressed={() => model.closeSecuritySession()}
          />
          <SecondaryButton
            testKey="authScreenContinueButton"
            label={l10n.security_dialog_next_step}
            onPressed={next}
          />
        </>
      }
    >
      <div data-key="authenticationScreenTitle" style={{ fontSize: 18, fontWeight: 600 }}>
        {l10n.security_dialog_identity_title}
      </div>
      {!missing && <RemoteComputerIdentity model={model} compact={false} />}
      {status === IdStatus.idPreShared && (
        <label style={{ display: "flex", alignItems: "center", gap: 8 }}>
          <TolmarCheckbox
            testKey="presharedNoWarnCheckbox"
            value={model.doNotWarnPresharedId ?? false}
            label={l10n.security_dialog_identity_preshared_nowarn}
            onChanged={(v) => {
              if (model.idStatus === IdStatus.idPreShared) model.setdoNotWarnPresharedIdFlag(v);
            }}
          />
          {l10n.security_dialog_identity_preshared_nowarn}
        </label>
      )}
    </DialogShell>
  );
}

export function RejectDialogLayout({ model }: { model: PreConnectionViewModel }) {
  const l10n = useL10n();
  const theme = useTheme();
  const ard = model.idStatus === IdStatus.idArd;
  const title = ard
    ? l10n.security_dialog_banner_idArd_title
    : l10n.security_dialog_banner_unecncrypted_title;
  // The one setting that lets an unencrypted server in; Apple's screen
  // sharing is refused whatever it says.
  const settingsPath = [
    l10n.side_bar_settings,
    l10n.side_bar_outbound_settings,
    l10n.settings_advanced,
  ].join(" › ");
  return (
    <DialogShell
      testKey="rejectDialog"
      label={title}
      banner={{ title, subtitle: "", background: DANGER_RED, text: "#FFFFFF" }}
      height={50}
      onDefault={() => model.closeSecuritySession()}
      actions={
        // The dialog's one answer, Enter's too: drawn as the default it is.
        <PrimaryButton
          testKey="authScreenCloseButton"
          label={l10n.btn_ok}
          minWidth={80}
          onPressed={() => model.closeSecuritySession()}
        />
      }
    >
      <div data-key="authenticationScreenTitle" style={{ fontSize: 18, whiteSpace: "pre-line" }}>
        {l10n.reject_dialog_identity_title}
      </div>
      {model.unencryptedFlag === true && !ard && (
        <div
          data-key="rejectDialogWayIn"
          style={{ fontSize: 13, color: theme.palette.text.secondary }}
        >
          {l10n.reject_dialog_way_in(settingsPath)}
        </div>
      )}
    </DialogShell>
  );
}

export function AuthSignInField(props: {
  model: PreConnectionViewModel;
  password: boolean;
  value: string;
  onChange: (text: string) => void;
  testKey: string;
}) {
  const l10n = useL10n();
  const theme = useTheme();
  const { model } = props;
  const label = props.password ? l10n.pre_conn_sign_in_password : l10n.pre_conn_sign_in_username;
  return (
    <label style={{ display: "flex", flexDirection: "column", gap: 4 }}>
      <span style={{ fontSize: 12 }}>{label}</span>
      <TOLMARTextField
        testKey={props.testKey}
        label={label}
        value={props.value}
        obscureText={props.password && model.passwordHidden}
        onChange={props.onChange}
        style={{
          border: `1px solid ${theme.palette.divider}`,
          borderRadius: 4,
          padding: "4px 8px",
        }}
        endAdornment={
          props.password ? (
            <button
              type="button"
              data-key="authScreenPasswordVisibility"
              aria-label={model.passwordHidden ? l10n.show_password : l10n.hide_password}
              onClick={() => model.togglePasswordVisibility()}
              style={{ background: "none", border: "none", color: "inherit", cursor: "pointer" }}
            >
              <EyeIcon crossed={model.passwordHidden} />
            </button>
          ) : undefined
        }
      />
    </label>
  );
}

// The error text of the fields, readable in both themes.
const ERROR_TEXT = "#F44336";

// The field's own text: it starts empty on every prompt, and the model
// holds the same text while the user types.
function AuthSignInContent({ model }: { model: PreConnectionViewModel }) {
  const l10n = useL10n();
  const insecure = model.unencryptedFlag === true || model.idStatus === IdStatus.idArd;
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 20 }}>
      {model.failure && (
        <div
          data-key="authScreenFailure"
          role="alert"
          style={{ fontSize: 13, fontWeight: 600, color: ERROR_TEXT }}
        >
          {model.failure}
        </div>
      )}
      <div style={{ fontSize: 13 }}>
        {insecure ? l10n.pre_conn_sign_in_unencrypted_hint : l10n.pre_conn_sign_in_hint}
      </div>
      {model.serverInfo?.user !== undefined && (
        <AuthSignInField
          key={`user${model.promptGeneration}`}
          model={model}
          password={false}
          testKey="authScreenUserNameInputField"
          value={model.username}
          onChange={(t) => model.updateUsername(t)}
        />
      )}
      <AuthSignInField
        key={`password${model.promptGeneration}`}
        model={model}
        password
        testKey="authScreenPasswordInputField"
        value={model.password}
        onChange={(t) => model.updatePassword(t)}
      />
    </div>
  );
}

export function UserPasswordAuthDialog({
  model,
  onClose,
  setMinimumSize,
  log,
}: {
  model: PreConnectionViewModel;
  onClose: () => void;
  setMinimumSize: (width: number, height: number) => void;
  log: (...args: unknown[]) => void;
}) {
  const l10n = useL10n();
  const theme = useTheme();
  const banner =
    model.unencryptedFlag === true
      ? {
          title: l10n.security_dialog_banner_unecncrypted_title,
          subtitle: l10n.security_dialog_banner_unecncrypted_subtitle,
          background: DANGER_RED,
          text: "#FFFFFF",
        }
      : model.idStatus !== undefined
        ? idStatusBanner(model.idStatus, l10n, theme)
        : null;
  // Continue and Enter alike.
  const submit = () => {
    if (!model.continueEnabled) return;
    setMinimumSize(0, 0);
    model.authenticateWithCredentials();
    onClose();
  };
  return (
    <DialogShell
      testKey="userPasswordAuthDialog"
      label={l10n.sign_in_authentication}
      banner={banner}
      height={400}
      onDefault={submit}
      defaultEnabled={model.continueEnabled}
      focusKey={model.promptGeneration}
      actions={
        <>
          <CancelButton
            testKey="authScreenCloseButton"
            label={l10n.btn_cancel}
            onPressed={() => model.closeSession()}
          />
          <PrimaryButton
            testKey="authScreenContinueButton"
            label={l10n.btn_continue}
            enabled={model.continueEnabled}
            onPressed={submit}
          />
        </>
      }
    >
      <div data-key="authenticationScreenTitle" style={{ fontSize: 18, fontWeight: 600 }}>
        {l10n.sign_in_authentication}
      </div>
      <RemoteComputerIdentity model={model} compact />
      <AuthSignInContent model={model} />
      <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
        {model.offerRemember && (
          <>
            <TolmarCheckbox
              testKey="authScreenRememberPasswordCheckbox"
              value={model.rememberPassword}
              label={l10n.pre_conn_sign_in_remember_pwd}
              onChanged={(v) => model.setRememberPasswd(v)}
            />
            <span>{l10n.pre_conn_sign_in_remember_pwd}</span>
          </>
        )}
        <div style={{ flex: 1 }} />
        <SecondaryButton
          testKey="authScreenForgotPassword"
          label={l10n.pre_conn_sign_in_forgot_pwd}
          onPressed={() => {
            model.launchForgotPasswordWebPage().catch((e: unknown) => log(e));
          }}
        />
      </div>
    </DialogShell>
  );
}

// Which screen the window shows for the model's state.
export function preConnectionContent(
  model: PreConnectionViewModel,
): "auth" | "reject" | "identity" | null {
  if (model.currentScreen === PreConnectionScreen.userPasswordAuth) return "auth";
  if (model.idStatus === IdStatus.idArd || model.unencryptedFlag !== undefined) return "reject";
  if (model.idStatus !== undefined && model.idStatus !== IdStatus.idOk) return "identity";
  return null;
}

// The modal window of the connection's questions; the session page opens
// it on ShowPreConnectionDialogMessage, and a click outside leaves it open.
export function PreConnectionWindow({
  model,
  open,
  onClose,
  setMinimumSize,
  log = console.error,
}: {
  model: PreConnectionViewModel;
  open: boolean;
  onClose: () => void;
  setMinimumSize: (width: number, height: number) => void;
  log?: (...args: unknown[]) => void;
}) {
  useModel(model);
  const content = preConnectionContent(model);
  return (
    <Dialog
      open={open}
      maxWidth={false}
      onClose={(_e, reason) => {
        if (reason === "backdropClick") return;
        // Escape answers as the dialog's way out does (Cancel, or the OK
        // of a refusal): hiding it would leave the connection waiting.
        if (content === "auth") model.closeSession();
        else if (content === "reject" || content === "identity") model.closeSecuritySession();
        else onClose();
      }}
    >
      {content === "auth" && (
        <UserPasswordAuthDialog
          model={model}
          onClose={onClose}
          setMinimumSize={setMinimumSize}
          log={log}
        />
      )}
      {content === "reject" && <RejectDialogLayout model={model} />}
      {content === "identity" && <IdentityDialogLayout model={model} onClose={onClose} />}
      {content === null && <div data-key="preConnectionEmpty" style={{ width: 500 }} />}
    </Dialog>
  );
}

// Opens the window whenever the model asks, at the size the dialogs need.
// A question asked before the page was drawn still opens it: the model
// counts its prompts, and the window stays open until it has been closed
// for the latest one.
export function usePreConnectionDialog(
  model: PreConnectionViewModel,
  setMinimumSize: (width: number, height: number) => void,
): { open: boolean; close: () => void } {
  useModel(model);
  const [closedAt, setClosedAt] = useState(0);
  const [sized, setSized] = useState(0);
  useEffect(() => {
    if (model.promptGeneration > sized) {
      setSized(model.promptGeneration);
      setMinimumSize(1280, 720);
    }
  }, [model.promptGeneration, sized, setMinimumSize]);
  return {
    open: model.promptGeneration > closedAt,
    close: () => setClosedAt(model.promptGeneration),
  };
}
