import type { ReactNode } from "react";
import { useTheme } from "@mui/material/styles";
import { ObConnsModel } from "../this_device/ob_conns_model";
import { PortalModel } from "../account/portal_model";
import { SignInModel } from "../account/sign_in_model";
import { useL10n } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { AppNavigationViewModel, type AppPage } from "../navigation/app_navigation_view_model";
import { Typography, accent, fade, getCustomDecoration } from "../theme/style_helpers";
import { SUCCESS_GREEN } from "../theme/theme_provider";
import { UrlLauncher } from "../utils/url_launcher";
import { AlternativeButton, Clickable, LinkText } from "../widget/buttons";
import { FaceAgentIcon, LanConnectIcon, LaptopIcon } from "../widget/icons";

export const BLOG_URL = "https://www.tessaly.com/blog/whats-new-in-tessaly-rezuroz";
export const PASSJOIN_HELP_URL = "https://help.tessaly.com/hc/articles/passjoin";
const ORANGE_ACCENT = "#FF9800";

type IconFn = (p: { size?: number; color?: string }) => ReactNode;

// One way to start: a card that opens its page.
export function TabSelectionCtn(props: {
  icon: IconFn;
  color: string;
  label: string;
  page: AppPage;
  testKey: string;
}) {
  const theme = useTheme();
  const nav = useProvided(AppNavigationViewModel);
  const Icon = props.icon;
  return (
    <Clickable
      testKey={props.testKey}
      label={props.label}
      onTap={() => nav.setCurrentPage(props.page)}
      style={{
        ...getCustomDecoration(theme),
        height: 52,
        alignItems: "center",
        boxSizing: "border-box",
      }}
    >
      <span
        style={{
          width: 32,
          height: 32,
          margin: 8,
          borderRadius: 4,
          background: fade(props.color, 0.1),
          display: "inline-flex",
          alignItems: "center",
          justifyContent: "center",
        }}
      >
        <Icon size={18} color={props.color} />
      </span>
      <span style={{ ...Typography.labelLarge(theme, 14) }}>{props.label}</span>
    </Clickable>
  );
}

export function FeatureItem({ text, number }: { text: string; number: number }) {
  const theme = useTheme();
  return (
    <div style={{ display: "flex", alignItems: "center", gap: 8, marginBottom: 8 }}>
      <span
        style={{
          width: 12,
          height: 12,
          flex: "none",
          borderRadius: "50%",
          background: accent(theme),
          color: theme.app.scheme.onPrimaryContainer,
          fontSize: 8,
          fontWeight: 700,
          display: "inline-flex",
          alignItems: "center",
          justifyContent: "center",
        }}
      >
        {number}
      </span>
      <span style={{ ...Typography.labelSmall(theme), textAlign: "left" }}>{text}</span>
    </div>
  );
}

// A small drawing in place of the cards' pictures.
function Illustration({ seed, width, height }: { seed: number; width: number; height: number }) {
  const theme = useTheme();
  const a = accent(theme);
  return (
    <svg
      width={width}
      height={height}
      viewBox="0 0 120 90"
      aria-hidden="true"
      style={{ flex: "none" }}
    >
      <rect x="8" y="14" width="70" height="50" rx="6" fill={fade(a, 0.15)} />
      <rect x={40 + seed * 4} y="30" width="70" height="50" rx="6" fill={fade(a, 0.35)} />
      <circle cx={24 + seed * 10} cy="30" r="7" fill={a} opacity="0.8" />
      <rect x={52 + seed * 4} y="46" width="40" height="5" rx="2.5" fill={a} opacity="0.6" />
      <rect x={52 + seed * 4} y="57" width="28" height="5" rx="2.5" fill={a} opacity="0.4" />
    </svg>
  );
}

export function FeatureContainer(props: {
  title: string;
  description: string;
  linkAddress: string;
  linkLabel: string;
  illustration: number;
  onTap?: () => void;
  onOpen?: (address: string) => boolean;
}) {
  const theme = useTheme();
  return (
    <div
      style={{
        ...getCustomDecoration(theme),
        display: "flex",
        gap: 12,
        padding: 12,
        flex: "none",
        boxSizing: "border-box",
        height: 108,
      }}
    >
      <Illustration seed={props.illustration} width={100} height={80} />
      <div style={{ width: 300, display: "flex", flexDirection: "column" }}>
        <span style={{ ...Typography.labelLarge(theme, 12) }}>{props.title}</span>
        <span style={{ ...Typography.bodySmall(theme, 10), marginTop: 8, flex: 1 }}>
          {props.description}
        </span>
        {props.linkAddress === ""
          ? props.linkLabel && (
              <Clickable label={props.linkLabel} onTap={props.onTap}>
                <span style={{ ...Typography.titleSmall(theme, 12), color: accent(theme) }}>
                  {props.linkLabel}
                </span>
              </Clickable>
            )
          : props.linkLabel && (
              <LinkText label={props.linkLabel} address={props.linkAddress} onOpen={props.onOpen} />
            )}
      </div>
    </div>
  );
}

// The page the main window shows first.
export function Home() {
  const theme = useTheme();
  const l10n = useL10n();
  const signIn = useProvided(SignInModel);
  const ob = useProvided(ObConnsModel).isAllowed;
  const portal = useProvided(PortalModel);
  const urls = useProvided(UrlLauncher);
  const title = signIn.isSignedIn
    ? `${l10n.home_welcome_title} ${signIn.user?.name ?? ""}`.trimEnd()
    : l10n.home_welcome_title;
  const open = (address: string) => {
    urls.launch(address).catch((e) => console.error(String(e)));
    return true;
  };
  const s = theme.app.scheme;
  return (
    <div
      data-key="homePage"
      style={{
        display: "flex",
        flexDirection: "column",
        padding: "8px 24px 24px",
        gap: 12,
        boxSizing: "border-box",
        height: "100%",
        overflowY: "auto",
      }}
    >
      <div>
        <div data-key="homeWelcomeTitle" style={{ ...Typography.headlineLarge(theme) }}>
          {title}
        </div>
        <div style={{ ...Typography.headlineSmall(theme), marginTop: 4 }}>{l10n.home_welcome}</div>
      </div>
      <div style={{ display: "flex", justifyContent: "space-between", gap: 24 }}>
        <div
          data-key="homeWaysToStart"
          style={{ width: "40%", flex: "none", display: "flex", flexDirection: "column", gap: 12 }}
        >
          <TabSelectionCtn
            testKey="homeConnectionButton"
            icon={LanConnectIcon}
            color={accent(theme)}
            label={l10n.home_connection}
            page="passjoin"
          />
          {ob && (
            <TabSelectionCtn
              testKey="homeManageDevicesButton"
              icon={LaptopIcon}
              color={ORANGE_ACCENT}
              label={l10n.home_manage_devices}
              page="keepway"
            />
          )}
          {ob && (
            <TabSelectionCtn
              testKey="homeSupportSessionButton"
              icon={FaceAgentIcon}
              color={SUCCESS_GREEN}
              label={l10n.home_support_session}
              page="bkz"
            />
          )}
        </div>
        <div
          style={{
            flex: 1,
            minHeight: 180,
            borderRadius: 4,
            background: s.onTertiary ?? s.onSecondary,
            display: "flex",
            alignItems: "center",
            gap: 16,
            padding: 16,
            boxSizing: "border-box",
          }}
        >
          <Illustration seed={0} width={160} height={120} />
          <div style={{ flex: 3, display: "flex", flexDirection: "column", alignSelf: "stretch" }}>
            <div style={{ ...Typography.headlineLarge(theme), marginBottom: 12 }}>
              {l10n.home_new_features}
            </div>
            <FeatureItem number={1} text={l10n.home_new_features_tip_1} />
            <FeatureItem number={2} text={l10n.home_new_features_tip_2} />
            <FeatureItem number={3} text={l10n.home_new_features_tip_3} />
            <div style={{ marginTop: "auto", display: "flex", justifyContent: "flex-end" }}>
              <AlternativeButton
                testKey="homeLearnMoreButton"
                label={l10n.btn_learn_more}
                onPressed={() => open(PASSJOIN_HELP_URL)}
              />
            </div>
          </div>
        </div>
      </div>
      <div style={{ ...Typography.headlineLarge(theme), marginTop: 12 }}>
        {l10n.home_new_information}
      </div>
      {/* No scroll indicator: the one WebKit shows as the page opens fades out
          over some three seconds, each step painting the page under the start-up
          dialogue again (a third of the main window's start-up CPU without a
          GPU). The row still scrolls by wheel, touchpad and focus. */}
      <div
        data-key="homeFeatureCards"
        style={{
          display: "flex",
          gap: 12,
          height: 116,
          overflowX: "auto",
          flex: "none",
          scrollbarWidth: "none",
        }}
      >
        <FeatureContainer
          title={l10n.home_new_info_1}
          description={l10n.home_new_desc_1}
          illustration={1}
          linkAddress={BLOG_URL}
          linkLabel={l10n.home_new_link_1}
          onOpen={open}
        />
        <FeatureContainer
          title={l10n.home_new_info_2}
          description={l10n.home_new_desc_2}
          illustration={2}
          linkAddress=""
          linkLabel={l10n.home_new_link_2}
          onTap={() => void portal.openSecurity().catch(() => {})}
        />
        <FeatureContainer
          title={l10n.home_new_info_3}
          description={l10n.home_new_desc_3}
          illustration={3}
          linkAddress=""
          linkLabel={l10n.home_new_link_3}
          onTap={() => void portal.openPeople().catch(() => {})}
        />
        <FeatureContainer
          title={l10n.home_new_info_4}
          description={l10n.home_new_desc_4}
          illustration={3}
          linkAddress=""
          linkLabel=""
        />
      </div>
    </div>
  );
}
