import { useEffect, useState, type ReactNode } from "react";
import { useTheme } from "@mui/material/styles";
import { useL10n } from "../l10n/app_localizations";
import { useModel } from "../model/use_model";
import { useProvided } from "../model/model_providers";
import { OrrinAppComms } from "../orrin_app_comms";
import { useDialogs } from "../popup/dialog_host";
import { Typography } from "../theme/style_helpers";
import { DANGER_RED } from "../theme/theme_provider";
import { ActionButton, CancelButton, Clickable, PrimaryButton } from "../widget/buttons";
import { TolmarTitledAlertFrame } from "../widget/dialog_frame";
import { WarningIcon } from "../widget/icons";
import { InputTextField } from "../widget/text_fields";
import type { GetMasterPassword } from "./get_master_password";
import type { MasterPasswordResult, OutboundSettingsModel } from "./outbound_settings_model";

const WIDTH = 335;
const ERROR_RED = "#F44336";

function Paragraph(props: { text: string; color?: string }) {
  const theme = useTheme();
  return (
    <span
      style={{
        ...Typography.bodySmall(theme, 13),
        whiteSpace: "pre-wrap",
        color: props.color ?? Typography.bodySmall(theme, 13).color,
      }}
    >
      {props.text}
    </span>
  );
}

// The native side's words, shown as text.
function ErrorRegion(props: { text: string; testKey: string }) {
  const theme = useTheme();
  if (!props.text) return null;
  return (
    <div
      role="alert"
      data-key={props.testKey}
      style={{ ...Typography.bodySmall(theme, 13), color: ERROR_RED, whiteSpace: "pre-wrap" }}
    >
      {props.text}
    </div>
  );
}

// A labelled hidden-text field. A new `generation` empties it, even while it
// has the focus.
function PasswordField(props: {
  testKey: string;
  label: string;
  generation: number;
  onChanged: (text: string) => void;
  onSubmitted?: () => void;
}) {
  const theme = useTheme();
  return (
    <label style={{ display: "flex", flexDirection: "column", gap: 4 }}>
      <span style={{ ...Typography.bodySmall(theme, 13), fontWeight: 600 }}>{props.label}</span>
      <InputTextField
        key={props.generation}
        testKey={props.testKey}
        label={props.label}
        text=""
        obscureText
        onChanged={props.onChanged}
        onSubmitted={props.onSubmitted}
      />
    </label>
  );
}

function Frame(props: {
  testKey: string;
  title: ReactNode;
  children: ReactNode;
  actions: ReactNode;
  onCancel: () => void;
  onDefault?: () => void;
  defaultEnabled: boolean;
  focusKey: unknown;
  width?: number;
}) {
  const theme = useTheme();
  return (
    <TolmarTitledAlertFrame
      testKey={props.testKey}
      contentWidth={props.width ?? WIDTH}
      keys={{
        onCancel: props.onCancel,
        onDefault: props.onDefault,
        defaultEnabled: props.defaultEnabled,
        focusKey: props.focusKey,
      }}
      content={
        <div style={{ display: "flex", flexDirection: "column", gap: 12 }}>
          <span style={{ ...Typography.titleSmall(theme, 16), fontWeight: 600 }}>
            {props.title}
          </span>
          {props.children}
        </div>
      }
      actions={props.actions}
    />
  );
}

// A dialog's send of typed passwords: the native side's refusal is shown,
// and the fields come anew (empty, the first one focused).
function usePasswordSend(close: (done: boolean) => void) {
  const [error, setError] = useState("");
  const [generation, setGeneration] = useState(0);
  const [busy, setBusy] = useState(false);
  const submit = async (send: () => Promise<MasterPasswordResult>) => {
    setError("");
    setBusy(true);
    const reply = await send().catch((e: unknown) => ({ success: false, error: String(e) }));
    setBusy(false);
    if (reply.success) return close(true);
    setError(reply.error);
    setGeneration((g) => g + 1);
  };
  return { error, generation, busy, submit };
}

// Sets a first master password (no current one asked) or changes it.
export function EditMasterPasswordDlg(props: {
  needsOld: boolean;
  model: OutboundSettingsModel;
  close: (done: boolean | null) => void;
}) {
  const l10n = useL10n();
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const { error, generation, busy, submit } = usePasswordSend(props.close);
  const oldOk = !(props.needsOld && current === "");
  const newOk = next !== "" && confirm !== "" && next === confirm;
  const enabled = oldOk && newOk && !busy;
  const ok = () => {
    if (!enabled) return;
    const typed: [string, string] = [current, next];
    // The dialog keeps no copy of what it sends.
    setCurrent("");
    setNext("");
    setConfirm("");
    void submit(() => props.model.changePass(props.needsOld, ...typed));
  };
  return (
    <Frame
      testKey="editMasterPasswordDialog"
      title={l10n.change_master_password_title}
      onCancel={() => props.close(null)}
      onDefault={ok}
      defaultEnabled={enabled}
      focusKey={generation}
      actions={
        <>
          <CancelButton
            testKey="editMasterPasswordCancel"
            label={l10n.btn_cancel}
            onPressed={() => props.close(null)}
          />
          <PrimaryButton
            testKey="editMasterPasswordOk"
            label="OK"
            enabled={enabled}
            onPressed={ok}
          />
        </>
      }
    >
      <Paragraph text={l10n.change_master_password_info} />
      {props.needsOld && (
        <PasswordField
          testKey="masterPasswordCurrent"
          label={l10n.current_password}
          generation={generation}
          onChanged={setCurrent}
        />
      )}
      <PasswordField
        testKey="masterPasswordNew"
        label={l10n.new_password}
        generation={generation}
        onChanged={setNext}
      />
      <PasswordField
        testKey="masterPasswordConfirm"
        label={l10n.confirm_password}
        generation={generation}
        onChanged={setConfirm}
      />
      <ErrorRegion testKey="editMasterPasswordError" text={error} />
    </Frame>
  );
}

// Removes the master password with it, or without it and the saved
// passwords through the forgotten-password question.
export function RemoveMasterPasswordDlg(props: {
  model: OutboundSettingsModel;
  close: (done: boolean | null) => void;
}) {
  const l10n = useL10n();
  const theme = useTheme();
  const dialogs = useDialogs();
  const [password, setPassword] = useState("");
  const { error, generation, busy, submit } = usePasswordSend(props.close);
  const enabled = password !== "" && !busy;
  const ok = () => {
    if (!enabled) return;
    const typed = password;
    setPassword("");
    void submit(() => props.model.removeMaster(typed));
  };
  const forgotten = async () => {
    const forgot = await dialogs.show<boolean>((close) => (
      <ForgotMasterPasswordDlg model={props.model} close={close} />
    ));
    if (forgot === true) props.close(true);
  };
  return (
    <Frame
      testKey="removeMasterPasswordDialog"
      title={l10n.remove_master_password_title}
      onCancel={() => props.close(null)}
      onDefault={ok}
      defaultEnabled={enabled}
      focusKey={generation}
      actions={
        <>
          <CancelButton
            testKey="removeMasterPasswordCancel"
            label={l10n.btn_cancel}
            onPressed={() => props.close(null)}
          />
          <PrimaryButton
            testKey="removeMasterPasswordOk"
            label="OK"
            enabled={enabled}
            onPressed={ok}
          />
        </>
      }
    >
      <Paragraph text={l10n.remove_master_password_info} />
      <Paragraph text={l10n.remove_master_password_highlight_info} color={ERROR_RED} />
      <PasswordField
        testKey="masterPasswordCurrent"
        label={l10n.current_password}
        generation={generation}
        onChanged={setPassword}
      />
      <div style={{ display: "flex", justifyContent: "flex-end" }}>
        <Clickable
          testKey="forgottenMasterPassword"
          label={l10n.forgotten_master_password}
          onTap={() => void forgotten()}
          style={{ ...Typography.bodySmall(theme, 13), color: "#0072EA" }}
        >
          {l10n.forgotten_master_password}
        </Clickable>
      </div>
      <ErrorRegion testKey="removeMasterPasswordError" text={error} />
    </Frame>
  );
}

export function ForgotMasterPasswordDlg(props: {
  model: OutboundSettingsModel;
  close: (done: boolean | null) => void;
}) {
  const l10n = useL10n();
  const [busy, setBusy] = useState(false);
  const remove = async () => {
    if (busy) return;
    setBusy(true);
    await props.model.forgetMaster().catch(() => undefined);
    props.close(true);
  };
  return (
    <Frame
      testKey="forgotMasterPasswordDialog"
      title={
        <span style={{ display: "inline-flex", alignItems: "center", gap: 8 }}>
          <WarningIcon size={20} color={ERROR_RED} />
          {l10n.remove_master_password_title}
        </span>
      }
      onCancel={() => props.close(false)}
      defaultEnabled={false}
      focusKey={0}
      actions={
        <>
          <CancelButton
            testKey="forgotMasterPasswordCancel"
            label={l10n.btn_cancel}
            onPressed={() => props.close(false)}
          />
          <ActionButton
            testKey="forgotMasterPasswordRemove"
            label={l10n.btn_remove}
            color="#FFFFFF"
            backgroundColor={DANGER_RED}
            onPressed={() => void remove()}
          />
        </>
      }
    >
      <Paragraph text={l10n.forgotten_master_password_info} />
    </Frame>
  );
}

// Asks for the master password the native side needs, until it takes one
// or the user cancels.
export function EnterMasterPasswordDlg(props: {
  prompt: string;
  model: GetMasterPassword;
  close: (done: boolean | null) => void;
}) {
  const l10n = useL10n();
  const [password, setPassword] = useState("");
  const { error, generation, busy, submit } = usePasswordSend(props.close);
  const enabled = password !== "" && !busy;
  const ok = () => {
    if (!enabled) return;
    const typed = password;
    setPassword("");
    void submit(() => props.model.result(typed));
  };
  const cancel = async () => {
    await props.model.result(null).catch(() => undefined);
    props.close(null);
  };
  return (
    <Frame
      testKey="enterMasterPasswordDialog"
      title={props.prompt}
      onCancel={() => void cancel()}
      onDefault={ok}
      defaultEnabled={enabled}
      focusKey={generation}
      width={WIDTH}
      actions={
        <>
          <CancelButton
            testKey="enterMasterPasswordCancel"
            label={l10n.btn_cancel}
            onPressed={() => void cancel()}
          />
          <PrimaryButton
            testKey="enterMasterPasswordOk"
            label="OK"
            enabled={enabled}
            onPressed={ok}
          />
        </>
      }
    >
      <PasswordField
        testKey="enterMasterPassword"
        label=""
        generation={generation}
        onChanged={setPassword}
      />
      <ErrorRegion testKey="enterMasterPasswordError" text={error} />
    </Frame>
  );
}

// Shows the enter dialog for each request of the native side.
export function MasterPasswordPrompt() {
  const comms = useProvided(OrrinAppComms);
  const model = useModel(comms.getMasterPassword);
  const dialogs = useDialogs();
  const prompt = model.request;
  const number = model.requestNumber;
  useEffect(() => {
    if (prompt === null) return;
    void dialogs.show<boolean>(
      (close) => <EnterMasterPasswordDlg prompt={prompt} model={model} close={close} />,
      { barrierDismissable: false },
    );
    // One dialog per request, whatever else changes.
  }, [number]); // eslint-disable-line react-hooks/exhaustive-deps
  return null;
}
