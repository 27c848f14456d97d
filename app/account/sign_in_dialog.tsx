import { useEffect, useReducer, useRef, useState, type ReactNode, type RefObject } from "react";
import Dialog from "@mui/material/Dialog";
import CircularProgress from "@mui/material/CircularProgress";
import Radio from "@mui/material/Radio";
import { useTheme } from "@mui/material/styles";
import { AppEngine } from "../app_engine";
import { useL10n, type AppLocalizations } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { useModel } from "../model/use_model";
import {
  RemoveRouteEvent,
  type ConnectAppNavigationService,
} from "../navigation/connect_app_navigation_service";
import { categoryPage } from "../settings/common/category_page";
import { OutboundSettingsModel } from "../settings/outbound_settings_model";
import { ACCENT_BLUE, MENU_SHADOW, isDark } from "../theme/theme_provider";
import { Typography, accent, fade, outline, outlineVariant } from "../theme/style_helpers";
import type { OrrinWindowListener } from "../utils/orrin_window_manager";
import { Clickable, SecondaryButton } from "../widget/buttons";
import { dialogBackground } from "../widget/dialog_frame";
import { EyeIcon, SettingsIcon } from "../widget/icons";
import { TOLMARTextField } from "../widget/text_fields";
import { CreateAccountHintText } from "./account_overlay";
import { SignInModel, type Factor, type SignInFactorType } from "./sign_in_model";

export const SIGN_IN_ROUTE = "/sign-in";

const ERROR_RED = "#F44336";

// What an address needs to be sent: one "@" with text before it and a dotted
// domain after it, no blanks.
export function isEmailAddress(text: string): boolean {
  return /^[^\s@]+@[^\s@.]+(\.[^\s@.]+)+$/.test(text);
}

// The length a code for the factor must have; null when no code fits (a
// backup factor whose length the cloud did not give, or a device approval).
export function requiredCodeLength(factor: Factor | null): number | null {
  if (!factor) return null;
  if (factor.type === "totp") return 6;
  if (factor.type === "backup") return factor.backupDigits;
  return null;
}

const FACTOR_LABELS: Record<SignInFactorType, keyof AppLocalizations> = {
  totp: "sign_in_totp",
  backup: "sign_in_backup",
  deviceAuth: "sign_in_device",
};

// The card every sign-in page sits on.
function Card(props: { testKey: string; height: number; children: ReactNode }) {
  const theme = useTheme();
  return (
    <div
      data-key={props.testKey}
      style={{
        width: 500,
        minHeight: props.height,
        boxSizing: "border-box",
        padding: "24px 32px",
        borderRadius: 8,
        background: dialogBackground(theme),
        boxShadow: `0 4px 16px ${MENU_SHADOW}`,
        display: "flex",
        flexDirection: "column",
        gap: 12,
      }}
    >
      {props.children}
    </div>
  );
}

function Title(props: { text: string; testKey?: string }) {
  const theme = useTheme();
  return (
    <span
      role="heading"
      aria-level={2}
      data-key={props.testKey}
      style={{ ...Typography.titleMedium(theme, 20), fontWeight: 600, textAlign: "center" }}
    >
      {props.text}
    </span>
  );
}

// A text link that runs an action of the model.
function ActionLink(props: { testKey: string; label: string; onTap: () => void }) {
  const theme = useTheme();
  return (
    <Clickable testKey={props.testKey} label={props.label} onTap={props.onTap}>
      <span style={{ ...Typography.bodySmall(theme, 12), color: accent(theme) }}>
        {props.label}
      </span>
    </Clickable>
  );
}

// A field of the sign-in forms: its message under it once a submit found it
// invalid. Enter submits.
export function CustomTextForm(props: {
  testKey: string;
  value: string;
  onChange: (text: string) => void;
  hintText: string;
  autofillHint?: string;
  obscureText?: boolean;
  // A password or a code: the test link answers its length, never its text.
  secret?: boolean;
  digitsOnly?: boolean;
  numeric?: boolean;
  errorText?: string | null;
  inputRef?: RefObject<HTMLInputElement>;
  suffix?: ReactNode;
  onSubmitted: () => void;
}) {
  const theme = useTheme();
  const text = Typography.bodySmall(theme, 14);
  const error = props.errorText;
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 2 }}>
      <TOLMARTextField
        testKey={props.testKey}
        label={props.hintText}
        value={props.value}
        placeholder={props.hintText}
        obscureText={props.obscureText}
        inputRef={props.inputRef}
        endAdornment={props.suffix}
        onChange={(typed) =>
          props.onChange(props.digitsOnly ? typed.replace(/[^0-9]/g, "") : typed)
        }
        onSubmitted={() => props.onSubmitted()}
        inputAttributes={{
          autoComplete: props.autofillHint ?? "off",
          inputMode: props.numeric ? "numeric" : undefined,
          "data-secret": props.secret ? "" : undefined,
          "aria-invalid": error ? true : undefined,
        }}
        style={{
          width: "100%",
          height: 40,
          padding: "0 10px",
          borderRadius: 4,
          border: `1px solid ${error ? ERROR_RED : outline(theme)}`,
          ...text,
        }}
        inputStyle={{ padding: 0, color: text.color }}
      />
      {error && (
        <span
          role="alert"
          data-key={props.testKey + "Error"}
          style={{ ...Typography.headlineSmall(theme), color: ERROR_RED }}
        >
          {error}
        </span>
      )}
    </div>
  );
}

// The model's error, as text, while the last request failed.
export function SignInErrorMsg() {
  const theme = useTheme();
  const signIn = useProvided(SignInModel);
  return (
    <div
      data-key="signInErrorMsg"
      role={signIn.state === "error" ? "alert" : undefined}
      style={{
        ...Typography.bodySmall(theme, 12),
        fontWeight: 700,
        color: ERROR_RED,
        height: 60,
        overflow: "auto",
        whiteSpace: "pre-wrap",
      }}
    >
      {signIn.state === "error" ? signIn.error : ""}
    </div>
  );
}

// The submit button: a progress circle instead of its label, and disabled,
// while a request is under way.
export function SignInProgressButton(props: { onSubmit: () => void }) {
  const l10n = useL10n();
  const theme = useTheme();
  const signIn = useProvided(SignInModel);
  const processing = signIn.state === "processing";
  return (
    <button
      type="button"
      data-key="signInContinueButton"
      aria-label={l10n.sign_in_forward_button}
      aria-busy={processing}
      disabled={processing}
      onClick={props.onSubmit}
      style={{
        ...Typography.labelLarge(theme, 14),
        width: "100%",
        height: 40,
        flex: "none",
        border: "none",
        borderRadius: 4,
        color: "#FFFFFF",
        background: processing ? fade(ACCENT_BLUE, 0.6) : ACCENT_BLUE,
        cursor: processing ? "default" : "pointer",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
      }}
    >
      {processing ? (
        <CircularProgress size={16} thickness={2 * (44 / 16)} sx={{ color: "#FFFFFF" }} />
      ) : (
        l10n.sign_in_forward_button
      )}
    </button>
  );
}

// Moves the focus into the field after the first frame and after each
// frame that follows the window gaining it, unless the user is already in
// the card (the window gives back the focus it had).
function useFocusAfterFrames(field: RefObject<HTMLInputElement>, card: RefObject<HTMLElement>) {
  const engine = useProvided(AppEngine);
  useEffect(() => {
    const focus = () =>
      setTimeout(() => {
        const inside = card.current?.contains(document.activeElement) ?? false;
        if (!inside || document.activeElement === card.current) field.current?.focus();
      }, 0);
    const first = focus();
    const listener: OrrinWindowListener = { onWindowFocus: () => void focus() };
    engine.windowManager.addListener(listener);
    return () => {
      clearTimeout(first);
      engine.windowManager.removeListener(listener);
    };
  }, [engine, field, card]);
}

interface SignInFormErrors {
  email: string | null;
  password: string | null;
}

function SignInPageView(props: {
  emailRef: RefObject<HTMLInputElement>;
  passwordRef: RefObject<HTMLInputElement>;
  rebuild: () => void;
}) {
  const l10n = useL10n();
  const theme = useTheme();
  const signIn = useProvided(SignInModel);
  const outbound = useProvided(OutboundSettingsModel);
  const [obscurePassword, setObscurePassword] = useState(true);
  const [errors, setErrors] = useState<SignInFormErrors>({ email: null, password: null });
  const submit = () => {
    // Every field in order; the last invalid one keeps the focus.
    const next: SignInFormErrors = {
      email: isEmailAddress(signIn.email) ? null : l10n.sign_in_email_validate,
      password: signIn.password !== "" ? null : l10n.sign_in_password_validate,
    };
    setErrors(next);
    if (next.email) props.emailRef.current?.focus();
    if (next.password) props.passwordRef.current?.focus();
    if (next.email || next.password || signIn.state === "processing") return;
    // The model empties its copy of the password as it sends it.
    signIn.beginSignIn(signIn.email, signIn.password);
  };
  const hidden = obscurePassword;
  return (
    <>
      <Title text={l10n.sign_in_page_title} testKey="signInPageTitle" />
      <CreateAccountHintText />
      <CustomTextForm
        testKey="signInUserName"
        value={signIn.email}
        onChange={(t) => {
          signIn.email = t;
          props.rebuild();
        }}
        hintText={l10n.sign_in_email_hint}
        autofillHint="email"
        errorText={errors.email}
        inputRef={props.emailRef}
        onSubmitted={submit}
      />
      <CustomTextForm
        testKey="signInPassword"
        value={signIn.password}
        onChange={(t) => {
          signIn.password = t;
          props.rebuild();
        }}
        hintText={l10n.sign_in_password_hint}
        autofillHint="current-password"
        obscureText={hidden}
        secret
        errorText={errors.password}
        inputRef={props.passwordRef}
        onSubmitted={submit}
        suffix={
          <Clickable
            testKey="signInPasswordVisibility"
            label={hidden ? l10n.show_password : l10n.hide_password}
            onTap={() => setObscurePassword(!hidden)}
            keepFocus
          >
            <span style={{ display: "inline-flex", color: outlineVariant(theme) }}>
              <EyeIcon crossed={hidden} />
            </span>
          </Clickable>
        }
      />
      <div style={{ display: "flex", justifyContent: "flex-end" }}>
        <ActionLink
          testKey="signInForgotPassword"
          label={l10n.sign_in_password_forgot}
          onTap={() => signIn.forgotPassword()}
        />
      </div>
      <SignInErrorMsg />
      <SignInProgressButton onSubmit={submit} />
      <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between" }}>
        <Clickable
          testKey="signInProxyButton"
          label={l10n.sign_in_proxy_settings}
          tooltip={l10n.sign_in_proxy_settings}
          onTap={() => void signIn.setProxy(outbound)}
        >
          <span style={{ display: "inline-flex", color: outlineVariant(theme) }}>
            <SettingsIcon size={20} />
          </span>
        </Clickable>
        <ActionLink
          testKey="signInWithSso"
          label={l10n.sign_in_with_sso}
          onTap={() => signIn.startSso()}
        />
      </div>
    </>
  );
}

// A laptop with an envelope and a tick, in the theme's colours.
function VerifyDevicePicture() {
  const theme = useTheme();
  const a = accent(theme);
  const body = isDark(theme) ? "#1F2A4D" : "#E8F1FD";
  return (
    <svg
      data-key="signInVerifyDevicePicture"
      height={220}
      viewBox="0 0 220 220"
      aria-hidden="true"
      style={{ alignSelf: "center" }}
    >
      <rect x="30" y="50" width="160" height="100" rx="8" fill={body} stroke={a} strokeWidth="4" />
      <path d="M15 160h190l-12 16H27z" fill={body} stroke={a} strokeWidth="4" />
      <rect x="70" y="75" width="80" height="52" rx="4" fill="none" stroke={a} strokeWidth="4" />
      <path d="M70 79l40 28 40-28" fill="none" stroke={a} strokeWidth="4" />
      <circle cx="160" cy="130" r="22" fill={a} />
      <path d="M150 130l7 7 13-14" fill="none" stroke="#FFFFFF" strokeWidth="4" />
    </svg>
  );
}

// Waits for the native side: only the e-mail can be sent again.
function DevicePageView() {
  const l10n = useL10n();
  const theme = useTheme();
  const signIn = useProvided(SignInModel);
  return (
    <div data-key="signInDevicePage" style={{ display: "flex", flexDirection: "column", gap: 12 }}>
      <VerifyDevicePicture />
      <Title text={l10n.sign_in_page_title_verify} />
      <span style={{ ...Typography.bodySmall(theme, 14), textAlign: "center" }}>
        {l10n.sign_in_device_auth}
      </span>
      <div style={{ display: "flex", justifyContent: "center" }}>
        <ActionLink
          testKey="signInResendMessage"
          label={l10n.sign_in_resend_message}
          onTap={() => signIn.resendDeviceAuth()}
        />
      </div>
    </div>
  );
}

function FactorPageView(props: { codeRef: RefObject<HTMLInputElement>; rebuild: () => void }) {
  const l10n = useL10n();
  const theme = useTheme();
  const signIn = useProvided(SignInModel);
  const [selectedFactorIndex, setSelectedFactorIndex] = useState(0);
  // Validated as soon as the user has typed.
  const [typed, setTyped] = useState(false);
  signIn.setFactor(selectedFactorIndex);
  const factor = signIn.factors[selectedFactorIndex] ?? null;
  const length = requiredCodeLength(factor);
  const valid = length !== null && signIn.code.length === length;
  const submit = () => {
    signIn.selectFactor(selectedFactorIndex);
    setTyped(true);
    if (!valid) {
      props.codeRef.current?.focus();
      return;
    }
    if (signIn.state === "processing") return;
    // The model empties its copy of the code as it sends it.
    signIn.continueSignInFactor(signIn.code);
  };
  return (
    <>
      <Title text={l10n.sign_in_page_title} />
      <span style={Typography.bodySmall(theme, 14)}>{l10n.sign_in_mfa}</span>
      <div role="radiogroup" style={{ display: "flex", flexDirection: "column", gap: 6 }}>
        {signIn.factors.map((f, i) => {
          const selected = i === selectedFactorIndex;
          return (
            <div
              key={i}
              data-key={"signInFactor_" + f.type}
              onClick={() => {
                setSelectedFactorIndex(i);
                signIn.selectFactor(i);
              }}
              style={{
                display: "flex",
                alignItems: "center",
                cursor: "pointer",
                borderRadius: 10,
                padding: "2px 8px",
                border: `1px solid ${selected ? ACCENT_BLUE : "transparent"}`,
                background: selected ? fade(ACCENT_BLUE, 0.1) : "transparent",
              }}
            >
              <Radio
                checked={selected}
                value={i}
                name={"signInFactor"}
                onChange={() => setSelectedFactorIndex(i)}
                inputProps={{ "aria-label": l10n[FACTOR_LABELS[f.type]] as string }}
                sx={{
                  padding: "4px 8px 4px 0",
                  color: outline(theme),
                  "&.Mui-checked": { color: ACCENT_BLUE },
                }}
              />
              <span style={Typography.bodySmall(theme, 14)}>
                {l10n[FACTOR_LABELS[f.type]] as string}
              </span>
            </div>
          );
        })}
      </div>
      <CustomTextForm
        testKey="signInCodeInput"
        value={signIn.code}
        onChange={(t) => {
          signIn.code = t;
          setTyped(true);
          props.rebuild();
        }}
        hintText={l10n.sign_in_mfa_code_hint}
        secret
        digitsOnly
        numeric
        errorText={typed && !valid ? l10n.sign_in_mfa_code_label : null}
        inputRef={props.codeRef}
        onSubmitted={submit}
      />
      <SignInErrorMsg />
      <SignInProgressButton onSubmit={submit} />
    </>
  );
}

function ProxyPageView() {
  const l10n = useL10n();
  const signIn = useProvided(SignInModel);
  return (
    <>
      <Title text={l10n.sign_in_proxy_settings} />
      <div style={{ flex: 1, overflow: "auto" }}>{categoryPage("outProxy")}</div>
      <div>
        <SecondaryButton
          testKey="signInProxyBack"
          label={l10n.btn_back}
          onPressed={() => signIn.start()}
        />
      </div>
    </>
  );
}

// The e-mail and password card and the pages that follow it. Its fields
// show the model's texts and write every change back there, so a rebuilt
// card shows what was typed.
export function SignInEmailPwdOverlay() {
  const signIn = useProvided(SignInModel);
  const [, rebuild] = useReducer((n: number) => n + 1, 0);
  const card = useRef<HTMLDivElement>(null);
  const emailRef = useRef<HTMLInputElement>(null);
  const passwordRef = useRef<HTMLInputElement>(null);
  const codeRef = useRef<HTMLInputElement>(null);
  useFocusAfterFrames(emailRef, card);
  // A page with a code field starts there.
  const page = signIn.page;
  useEffect(() => {
    if (page === "chooseFactor") codeRef.current?.focus();
  }, [page]);
  let content: ReactNode;
  switch (page) {
    case "signIn":
      content = <SignInPageView emailRef={emailRef} passwordRef={passwordRef} rebuild={rebuild} />;
      break;
    case "deviceAuth":
      content = <DevicePageView />;
      break;
    case "chooseFactor":
      content = <FactorPageView codeRef={codeRef} rebuild={rebuild} />;
      break;
    case "setProxy":
      content = <ProxyPageView />;
      break;
  }
  return (
    <div ref={card} data-page={page}>
      <Card testKey="signInEmailPwdCard" height={450}>
        {content}
      </Card>
    </div>
  );
}

// Single sign-on by an SSO e-mail address or an OIDC identifier. The field
// that is not shown keeps its text and takes no part in the submit.
export function SignInSsoOverlay() {
  const l10n = useL10n();
  const theme = useTheme();
  const signIn = useProvided(SignInModel);
  const [email, setEmail] = useState("");
  const [oidc, setOidc] = useState("");
  const [error, setError] = useState<string | null>(null);
  const card = useRef<HTMLDivElement>(null);
  const emailRef = useRef<HTMLInputElement>(null);
  const oidcRef = useRef<HTMLInputElement>(null);
  useFocusAfterFrames(emailRef, card);
  const useEmail = signIn.ssoUseEmail;
  // The field just shown takes the focus.
  const [focusWanted, setFocusWanted] = useState<"email" | "oidc" | null>(null);
  useEffect(() => {
    if (focusWanted === "email") emailRef.current?.focus();
    if (focusWanted === "oidc") oidcRef.current?.focus();
    setFocusWanted(null);
  }, [focusWanted]);
  const submit = () => {
    const text = useEmail ? email : oidc;
    const invalid = useEmail
      ? isEmailAddress(text)
        ? null
        : l10n.sign_in_email_validate
      : text !== ""
        ? null
        : l10n.sign_in_oidc_empty_error;
    setError(invalid);
    if (invalid) {
      (useEmail ? emailRef : oidcRef).current?.focus();
      return;
    }
    if (signIn.state === "processing") return;
    signIn.beginSignInSso(text);
  };
  const switchTo = (toEmail: boolean) => {
    setError(null);
    signIn.ssoUseEmail = toEmail;
    setFocusWanted(toEmail ? "email" : "oidc");
  };
  return (
    <div ref={card}>
      <Card testKey="signInSsoCard" height={320}>
        <Title text={l10n.sign_in_with_sso} testKey="signInSsoTitle" />
        <div style={{ ...Typography.bodySmall(theme, 12), textAlign: "center" }}>
          {useEmail ? l10n.sign_in_sso_dont_have_email : l10n.sign_in_sso_dont_have_oidc}{" "}
          <ActionLink
            testKey="signInSsoGoBack"
            label={l10n.sign_in_sso_go_back}
            onTap={() => {
              emailRef.current?.focus();
              signIn.startEmailPwd();
            }}
          />
        </div>
        {useEmail ? (
          <>
            <CustomTextForm
              testKey="signInSsoEmail"
              value={email}
              onChange={setEmail}
              hintText={l10n.sign_in_email_hint}
              autofillHint="email"
              errorText={error}
              inputRef={emailRef}
              onSubmitted={submit}
            />
            <div>
              <ActionLink
                testKey="signInSsoUseOidc"
                label={l10n.sign_in_sso_use_oidc_identifier}
                onTap={() => switchTo(false)}
              />
            </div>
          </>
        ) : (
          <>
            <CustomTextForm
              testKey="signInSsoOidc"
              value={oidc}
              onChange={setOidc}
              hintText={l10n.sign_in_oidc_hint}
              errorText={error}
              inputRef={oidcRef}
              onSubmitted={submit}
            />
            <div>
              <ActionLink
                testKey="signInSsoUseEmail"
                label={l10n.sign_in_sso_use_email}
                onTap={() => switchTo(true)}
              />
            </div>
          </>
        )}
        <SignInErrorMsg />
        <SignInProgressButton onSubmit={submit} />
      </Card>
    </div>
  );
}

// The page of the route "/sign-in": a modal over the main window that
// follows the model's mode and goes when the mode returns to none. Escape
// leaves the sign-in (the mode becomes none the same way).
export function SignInDialogWidget(props: {
  onClose: () => void;
  service: ConnectAppNavigationService;
}) {
  const l10n = useL10n();
  const provided = useProvided(SignInModel);
  // Read once: the dialog stays with the model it was opened on.
  const [signIn] = useState(provided);
  useModel(signIn);
  const closed = useRef(false);
  const { onClose, service } = props;
  useEffect(() => {
    const close = () => {
      if (closed.current) return;
      closed.current = true;
      service.proceedEvent(RemoveRouteEvent(SIGN_IN_ROUTE));
      onClose();
    };
    let unsubscribe = () => {};
    // After the first frame: a dialog pushed too late has nothing to show.
    const firstFrame = setTimeout(() => {
      if (signIn.signInMode === "none") return close();
      unsubscribe = signIn.subscribe(() => {
        if (signIn.signInMode === "none" && signIn.signInDialogShown) close();
      });
    }, 0);
    return () => {
      clearTimeout(firstFrame);
      unsubscribe();
    };
  }, [signIn, service, onClose]);
  const mode = signIn.signInMode;
  return (
    <Dialog
      open
      onClose={(_event, reason) => {
        if (reason === "escapeKeyDown") signIn.cancel();
      }}
      PaperProps={
        {
          "data-key": "signInDialog",
          "aria-label": l10n.btn_sign_in,
          style: { background: "transparent", boxShadow: "none", maxWidth: "none", margin: 0 },
        } as object
      }
    >
      {mode === "emailPwd" && <SignInEmailPwdOverlay />}
      {mode === "ssoAuth" && <SignInSsoOverlay />}
    </Dialog>
  );
}
