import { useState } from "react";
import Dialog from "@mui/material/Dialog";
import IconButton from "@mui/material/IconButton";
import { useTheme } from "@mui/material/styles";
import { MyDeviceModel } from "../this_device/my_device_model";
import { PortalModel } from "../account/portal_model";
import { SignInModel } from "../account/sign_in_model";
import { useL10n, type AppLocalizations } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { Typography, accent, fade } from "../theme/style_helpers";
import { ACCENT_BLUE } from "../theme/theme_provider";
import { AlternativeButton, Clickable, PrimaryButton } from "../widget/buttons";
import { ClearIcon, DevicesIcon, LaptopIcon, LogoIcon } from "../widget/icons";
import { TIP_BARRIER } from "../widget/first_run_tips";

export const OnboardingDialogSteps = ["welcome", "anotherDevice", "thisDevice"] as const;
export type OnboardingDialogStep = (typeof OnboardingDialogSteps)[number];

export const OnboardingAnotherDeviceSteps = [
  "connectThroughDevices",
  "startPassjoinSession",
  "startHelpdeskSession",
  "connectWithinTeam",
] as const;
export type OnboardingAnotherDeviceStep = (typeof OnboardingAnotherDeviceSteps)[number];

export function anotherDeviceTexts(l10n: AppLocalizations, step: OnboardingAnotherDeviceStep) {
  const last = step === "connectWithinTeam";
  const n = OnboardingAnotherDeviceSteps.indexOf(step) + 1;
  const k = (suffix: string) =>
    l10n[`onboarding_another_device_${n}_${suffix}` as keyof AppLocalizations] as string;
  return {
    title: k("title"),
    subtitle: k("subtitle"),
    link: last ? l10n.onboarding_btn_go_to_portal : l10n.onboarding_btn_connect_to_this_device,
    button: last ? l10n.onboarding_btn_finish : l10n.btn_next,
  };
}

// The first name of an account name: its first blank-separated word.
export const firstName = (name: string) => name.trim().split(/\s+/)[0] ?? "";

function Picture({ height = 140 }: { height?: number }) {
  const theme = useTheme();
  const a = accent(theme);
  return (
    <div
      style={{
        height,
        borderRadius: "8px 8px 0 0",
        background: fade(a, 0.12),
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        gap: 24,
      }}
    >
      <LaptopIcon size={56} color={a} />
      <DevicesIcon size={56} color={fade(a, 0.6)} />
    </div>
  );
}

function Link(props: { testKey: string; label: string; onTap: () => void }) {
  const theme = useTheme();
  return (
    <Clickable testKey={props.testKey} label={props.label} onTap={props.onTap}>
      <span style={{ ...Typography.titleMedium(theme, 13), color: ACCENT_BLUE }}>
        {props.label}
      </span>
    </Clickable>
  );
}

export function OnboardingWelcomeDialog(props: { onChoose: (s: OnboardingDialogStep) => void }) {
  const theme = useTheme();
  const l10n = useL10n();
  const signIn = useProvided(SignInModel);
  const dim = fade(theme.app.scheme.onPrimary, 0.3);
  const name = signIn.isSignedIn ? firstName(signIn.user?.name ?? "") : "";
  return (
    <div style={{ display: "flex", flexDirection: "column", padding: 24 }}>
      <LogoIcon size={18} />
      <div
        data-key="onboardingWelcomeTitle"
        style={{
          ...Typography.labelLarge(theme),
          color: theme.app.scheme.onPrimary,
          marginTop: 31,
        }}
      >
        {l10n.onboarding_welcome_title(name)}
      </div>
      <div style={{ ...Typography.bodySmall(theme), marginTop: 12 }}>
        {l10n.onboarding_welcome_making_life}
      </div>
      <div style={{ display: "flex", alignItems: "center", gap: 12, marginTop: 32 }}>
        <span style={{ flex: 1, height: 1, background: dim }} />
        <span style={{ ...Typography.displaySmall(theme, 13) }}>
          {l10n.onboarding_welcome_i_want_connect}
        </span>
        <span style={{ flex: 1, height: 1, background: dim }} />
      </div>
      <div style={{ display: "flex", gap: 12, marginTop: 15, marginBottom: 15 }}>
        <div style={{ flex: 1 }}>
          <Picture height={90} />
        </div>
      </div>
      <div style={{ display: "flex", gap: 12 }}>
        <div style={{ flex: 1, display: "flex" }}>
          <PrimaryButton
            testKey="onboardingThisDeviceButton"
            label={l10n.onboarding_welcome_btn_this_device}
            onPressed={() => props.onChoose("thisDevice")}
            width={171}
          />
        </div>
        <div style={{ flex: 1, display: "flex" }}>
          <PrimaryButton
            testKey="onboardingAnotherDeviceButton"
            label={l10n.onboarding_welcome_btn_another_device}
            onPressed={() => props.onChoose("anotherDevice")}
            width={171}
          />
        </div>
      </div>
    </div>
  );
}

export function OnboardingThisDeviceDialog(props: { onSwitch: () => void; onClose: () => void }) {
  const theme = useTheme();
  const l10n = useL10n();
  const myDevice = useProvided(MyDeviceModel);
  return (
    <div style={{ display: "flex", flexDirection: "column" }}>
      <Picture />
      <div style={{ padding: 24, display: "flex", flexDirection: "column" }}>
        <div style={{ ...Typography.labelLarge(theme), color: theme.app.scheme.onPrimary }}>
          {l10n.onboarding_this_device_title}
        </div>
        <div
          data-key="onboardingThisDeviceText"
          style={{
            ...Typography.headlineSmall(theme),
            marginTop: 12,
            marginBottom: 80,
            whiteSpace: "pre-line",
          }}
        >
          {myDevice.isRunning
            ? l10n.onboarding_this_device_subtitle
            : `${l10n.onboarding_this_device_no_serve}\n\n${l10n.onboarding_this_device_subtitle}`}
        </div>
        <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between" }}>
          <Link
            testKey="onboardingAnotherDeviceLink"
            label={l10n.onboarding_btn_connect_to_another_device}
            onTap={props.onSwitch}
          />
          <AlternativeButton
            testKey="onboardingGetStartedButton"
            label={l10n.btn_get_started}
            onPressed={props.onClose}
          />
        </div>
      </div>
    </div>
  );
}

function DotProgress(props: { count: number; current: number; onTap: (i: number) => void }) {
  const theme = useTheme();
  return (
    <span style={{ display: "inline-flex", gap: 6 }}>
      {Array.from({ length: props.count }, (_, i) => (
        <span
          key={i}
          role="button"
          aria-label={`${i + 1}`}
          data-key={`onboardingDot${i}`}
          onClick={() => props.onTap(i)}
          style={{
            cursor: "pointer",
            width: i === props.current ? 16 : 6,
            height: 6,
            borderRadius: 3,
            background: i === props.current ? accent(theme) : fade(accent(theme), 0.3),
          }}
        />
      ))}
    </span>
  );
}

export function OnboardingAnotherDeviceDialog(props: {
  onSwitch: () => void;
  onClose: () => void;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const portal = useProvided(PortalModel);
  const [step, setStep] = useState<OnboardingAnotherDeviceStep>("connectThroughDevices");
  const i = OnboardingAnotherDeviceSteps.indexOf(step);
  const last = step === "connectWithinTeam";
  const texts = anotherDeviceTexts(l10n, step);
  return (
    <div style={{ display: "flex", flexDirection: "column" }}>
      <Picture />
      <div style={{ padding: 24, display: "flex", flexDirection: "column" }}>
        <div
          data-key="onboardingStepTitle"
          style={{ ...Typography.labelLarge(theme), color: theme.app.scheme.onPrimary }}
        >
          {texts.title}
        </div>
        <div
          style={{
            ...Typography.headlineSmall(theme),
            marginTop: 12,
            marginBottom: 24,
            whiteSpace: "pre-line",
          }}
        >
          {texts.subtitle}
        </div>
        <Link
          testKey="onboardingStepLink"
          label={texts.link}
          onTap={last ? () => void portal.openPortal().catch(() => {}) : props.onSwitch}
        />
        <div
          style={{
            display: "flex",
            alignItems: "center",
            justifyContent: "space-between",
            marginTop: 32,
          }}
        >
          <DotProgress
            count={OnboardingAnotherDeviceSteps.length}
            current={i}
            onTap={(n) => setStep(OnboardingAnotherDeviceSteps[n]!)}
          />
          <AlternativeButton
            testKey="onboardingStepButton"
            label={texts.button}
            onPressed={last ? props.onClose : () => setStep(OnboardingAnotherDeviceSteps[i + 1]!)}
          />
        </div>
      </div>
    </div>
  );
}

// The one-time welcome of the main window; closing it by any means ends it.
export function OnboardingDialogWidget(props: { open: boolean; onClose: () => void }) {
  const theme = useTheme();
  const l10n = useL10n();
  const [content, setContent] = useState<OnboardingDialogStep>("welcome");
  return (
    <Dialog
      open={props.open}
      onClose={props.onClose}
      slotProps={{ backdrop: { style: { backgroundColor: TIP_BARRIER } } }}
      PaperProps={
        {
          "data-key": "onboardingDialog",
          style: {
            width: 414,
            background: theme.app.scheme.surface,
            position: "relative",
            margin: 0,
          },
        } as object
      }
    >
      <IconButton
        data-key="onboardingCloseButton"
        aria-label={l10n.onboarding_close}
        onClick={props.onClose}
        sx={{ position: "absolute", top: 4, right: 4, zIndex: 1 }}
      >
        <ClearIcon size={16} color={fade(theme.app.scheme.onPrimary, 0.3)} />
      </IconButton>
      {content === "welcome" && <OnboardingWelcomeDialog onChoose={setContent} />}
      {content === "anotherDevice" && (
        <OnboardingAnotherDeviceDialog
          onSwitch={() => setContent("thisDevice")}
          onClose={props.onClose}
        />
      )}
      {content === "thisDevice" && (
        <OnboardingThisDeviceDialog
          onSwitch={() => setContent("anotherDevice")}
          onClose={props.onClose}
        />
      )}
    </Dialog>
  );
}
