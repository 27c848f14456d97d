import type { ReactNode } from "react";
import { useTheme } from "@mui/material/styles";
import type { AppEngine } from "../app_engine";
import { useL10n } from "../l10n/app_localizations";
import { useModel } from "../model/use_model";
import { dialogStackOf } from "../popup/dialog_host";
import { DesktopNavigator, type MessageResult } from "../popup/message_dialog";
import { accent, fade, outline, Typography } from "../theme/style_helpers";
import { CancelButton, CopyIconButton, PrimaryButton, SecondaryButton } from "../widget/buttons";
import { CheckboxWithText } from "../widget/check_controls";
import { QtmLogo, TolmarDecoratedBox, TolmarTitledAlertFrame } from "../widget/dialog_frame";
import { CircularCountdownProgressIndicator } from "../widget/indicators";
import type { MyDevicePassjoinModel } from "./my_device_passjoin_model";

export type YesNo = "yes" | "no";

// What the Passjoin model shows over the main window; the tests hold their own.
export interface PassjoinDialogView {
  showTurnOn(): Promise<YesNo | null>;
  showInfo(text: string): Promise<MessageResult | null>;
  // The guest's request, held so that only this dialog is closed later.
  showQuery(name: string, email: string): { result: Promise<YesNo | null> };
  // Closes the request's dialog without result, if it is still open;
  // never another dialog.
  closeQuery(): void;
  readonly queryOnScreen: boolean;
}

const CHECK_GREEN = "#2EB67D";
// Seen on both themes' backgrounds.
const UNTICKED_GREY = "#8C96A3";

export class PassjoinDialogs implements PassjoinDialogView {
  private queryId: number | null = null;

  constructor(
    private readonly engine: AppEngine,
    private readonly model: MyDevicePassjoinModel,
  ) {}

  private get stack() {
    const stack = dialogStackOf(this.engine.desktopNavigatorKey);
    if (!stack.isHosted) throw new Error("The window's navigator is not built yet");
    return stack;
  }

  get queryOnScreen(): boolean {
    return (
      this.queryId !== null && dialogStackOf(this.engine.desktopNavigatorKey).isOpen(this.queryId)
    );
  }

  showTurnOn(): Promise<YesNo | null> {
    try {
      return this.stack.show<YesNo>((close) => <PassjoinTurnOnMyDeviceDialog onResult={close} />);
    } catch (e) {
      return Promise.reject(e);
    }
  }

  showInfo(text: string): Promise<MessageResult | null> {
    return new DesktopNavigator(this.engine).showMessageBox(text, "info");
  }

  showQuery(name: string, email: string): { result: Promise<YesNo | null> } {
    try {
      const held = this.stack.showHeld<YesNo>(
        (close) => (
          <PassjoinQueryConnDialog model={this.model} name={name} email={email} onResult={close} />
        ),
        { testKey: "passjoinQueryDialog" },
      );
      this.queryId = held.id;
      const result = held.result.finally(() => {
        if (this.queryId === held.id) this.queryId = null;
      });
      return { result };
    } catch (e) {
      return { result: Promise.reject(e) };
    }
  }

  closeQuery(): void {
    if (this.queryId === null) return;
    const id = this.queryId;
    this.queryId = null;
    dialogStackOf(this.engine.desktopNavigatorKey).close(id);
  }
}

export function PassjoinTurnOnMyDeviceDialog(props: { onResult: (r: YesNo) => void }) {
  const theme = useTheme();
  const l10n = useL10n();
  return (
    <TolmarTitledAlertFrame
      testKey="passjoinTurnOnDialog"
      contentWidth={360}
      // Neither answer is the default one.
      keys={{ onCancel: () => props.onResult("no") }}
      content={
        <div style={{ display: "flex", flexDirection: "column", gap: 8 }}>
          <span style={Typography.labelLarge(theme, 16)}>
            {l10n.passjoin_turn_on_my_device_title}
          </span>
          <span style={Typography.bodySmall(theme, 14)}>
            {l10n.passjoin_turn_on_my_device_body}
          </span>
        </div>
      }
      actions={
        <>
          <SecondaryButton
            testKey="passjoinTurnOnReject"
            label={l10n.passjoin_turn_on_my_device_reject}
            onPressed={() => props.onResult("no")}
          />
          <SecondaryButton
            testKey="passjoinTurnOnAccept"
            label={l10n.passjoin_turn_on_my_device_accept}
            onPressed={() => props.onResult("yes")}
          />
        </>
      }
    />
  );
}

function CheckCircle(props: { on: boolean }) {
  const color = props.on ? CHECK_GREEN : UNTICKED_GREY;
  return (
    <svg
      width={18}
      height={18}
      viewBox="0 0 16 16"
      fill="none"
      aria-hidden="true"
      style={{ flex: "none" }}
    >
      <circle cx="8" cy="8" r="7" fill={color} />
      <path d="M4.5 8.2l2.3 2.3 4.7-4.8" stroke="#FFFFFF" strokeWidth={1.6} fill="none" />
    </svg>
  );
}

function MailIcon() {
  return (
    <svg width={14} height={14} viewBox="0 0 16 16" fill="none" aria-hidden="true">
      <rect x="1.5" y="3.5" width="13" height="9" rx="1" stroke="currentColor" strokeWidth={1.3} />
      <path d="M2 4.5l6 4.5 6-4.5" stroke="currentColor" strokeWidth={1.3} />
    </svg>
  );
}

export function PassjoinWarningMessage() {
  const theme = useTheme();
  const l10n = useL10n();
  return (
    <div
      data-key="passjoinWarning"
      style={{
        display: "flex",
        gap: 12,
        padding: 12,
        borderRadius: 4,
        background: fade("#F8C000", 0.15),
      }}
    >
      <QtmLogo width={32} />
      <div style={{ display: "flex", flexDirection: "column", gap: 4 }}>
        <span style={Typography.labelLarge(theme, 14)}>{l10n.passjoin_query_fraud_title}</span>
        <span style={Typography.bodySmall(theme, 12)}>{l10n.passjoin_query_fraud_body}</span>
      </div>
    </div>
  );
}

export function PassjoinWarningUserDetails(props: { name: string; email: string }) {
  const theme = useTheme();
  const l10n = useL10n();
  return (
    <div style={{ border: `1px solid ${outline(theme)}`, borderRadius: 4 }}>
      <div
        style={{
          ...Typography.labelSmall(theme),
          textTransform: "uppercase",
          padding: "6px 12px",
          background: fade(accent(theme), 0.1),
        }}
      >
        {l10n.passjoin_query_incoming_acc_title}
      </div>
      <div style={{ padding: "8px 12px", display: "flex", flexDirection: "column", gap: 4 }}>
        <span data-key="passjoinQueryName" style={Typography.labelLarge(theme, 16)}>
          {props.name}
        </span>
        <span
          data-key="passjoinQueryEmail"
          style={{ ...Typography.bodySmall(theme, 12), display: "flex", alignItems: "center" }}
        >
          <MailIcon />
          &nbsp;{props.email}
        </span>
      </div>
    </div>
  );
}

export function PassjoinWarningChecklist(props: { model: MyDevicePassjoinModel }) {
  const theme = useTheme();
  const l10n = useL10n();
  const on = useModel(props.model).termsAccepted;
  const item = (key: string, text: ReactNode) => (
    <div key={key} style={{ display: "flex", gap: 8, alignItems: "flex-start" }}>
      <CheckCircle on={on} />
      <span style={Typography.bodySmall(theme, 13)}>{text}</span>
    </div>
  );
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 8 }}>
      <span style={Typography.labelLarge(theme, 14)}>{l10n.passjoin_query_checklist_title}</span>
      {item(
        "1",
        <>
          {l10n.passjoin_query_checklist_1}
          <b>{l10n.passjoin_query_checklist_1_bold}</b>
          {l10n.passjoin_query_checklist_1_end}
        </>,
      )}
      {item("2", l10n.passjoin_query_checklist_2)}
      {item("3", l10n.passjoin_query_checklist_3)}
      {item("4", l10n.passjoin_query_checklist_4)}
    </div>
  );
}

export function PassjoinQueryConnDialog(props: {
  model: MyDevicePassjoinModel;
  name: string;
  email: string;
  onResult: (r: YesNo) => void;
}) {
  const l10n = useL10n();
  const model = useModel(props.model);
  return (
    <TolmarTitledAlertFrame
      contentWidth={460}
      keys={{
        onCancel: () => props.onResult("no"),
        onDefault: () => props.onResult("yes"),
        defaultEnabled: model.termsAccepted,
      }}
      content={
        <div style={{ display: "flex", flexDirection: "column", gap: 12 }}>
          <PassjoinWarningMessage />
          <PassjoinWarningUserDetails name={props.name} email={props.email} />
          <PassjoinWarningChecklist model={model} />
          <CheckboxWithText
            testKey="passjoinQueryAgree"
            label={l10n.passjoin_query_checklist_agree}
            value={model.termsAccepted}
            onChanged={(v) => model.acceptQueryConnTerms(v)}
            fontSize={13}
          />
        </div>
      }
      actions={
        <>
          <CancelButton
            testKey="passjoinQueryCancel"
            label={l10n.btn_cancel}
            onPressed={() => props.onResult("no")}
          />
          <PrimaryButton
            testKey="passjoinQueryConfirm"
            label={l10n.btn_confirm}
            enabled={model.termsAccepted}
            onPressed={() => props.onResult("yes")}
          />
        </>
      }
    />
  );
}

// The code with its countdown ring and a copy button.
export function TimedCode(props: { model: MyDevicePassjoinModel }) {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useModel(props.model);
  const countdown = useModel(model.countdown);
  return (
    <TolmarDecoratedBox testKey="passjoinTimedCode" margin={12}>
      <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
        <CircularCountdownProgressIndicator
          testKey="passjoinCountdown"
          totalSeconds={model.codeLifetime}
          value={countdown?.value ?? 0}
          color={accent(theme)}
          trackColor={fade(accent(theme), 0.15)}
        />
        <div style={{ display: "flex", flexDirection: "column", flex: 1 }}>
          <span style={Typography.bodySmall(theme, 12)}>{l10n.passjoin_device_code}</span>
          <span data-key="passjoinCode" style={Typography.headlineSmall(theme)}>
            {model.formatedCode()}
          </span>
        </div>
        <CopyIconButton
          testKey="passjoinCopyCode"
          text={model.code}
          tooltip={l10n.passjoin_copy_code}
          writeClipboard={() => model.copyCode()}
        />
      </div>
    </TolmarDecoratedBox>
  );
}
