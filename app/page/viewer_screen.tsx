import { InboundSettings } from "../settings/inbound/inbound_settings";
import { OutboundSettings } from "../settings/outbound/outbound_settings";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useTheme } from "@mui/material/styles";
import { AppEngine } from "../app_engine";
import { KeepwayGridViewModel } from "../device_list/keepway_grid_view_model";
import { KeepwayListViewModel } from "../device_list/keepway_list_view_model";
import { KeepwayModel } from "../device_list/keepway_model";
import { ScopesModel } from "../device_list/scopes_model";
import { ScopesSidebar } from "../device_list/scopes_sidebar";
import { Favorite } from "../device_list/favorites_panel";
import { MyDevice } from "../this_device/my_device";
import { MyDevicePassjoinModel } from "../this_device/my_device_passjoin_model";
import { PassjoinPage } from "../this_device/passjoin_page";
import { ObConnsModel } from "../this_device/ob_conns_model";
import { PassjoinViewModel } from "../this_device/passjoin_view_model";
import { SignInModel } from "../account/sign_in_model";
import { useL10n, type AppLocalizations } from "../l10n/app_localizations";
import { AbModuleModel } from "../model/ab_module_model";
import { SaveFailureNotice, type SaveFailureKind } from "../model/save_failure_notice";
import { FirstRunTipsController } from "../model/first_run_tips_controller";
import { useProvided } from "../model/model_providers";
import { useModel } from "../model/use_model";
import {
  AppNavigationViewModel,
  type AppPage,
  type KWExtraPage,
} from "../navigation/app_navigation_view_model";
import {
  ConnectAppNavigationService,
  NavigateToEvent,
} from "../navigation/connect_app_navigation_service";
import { SIGN_IN_AT_START, SIGN_IN_ROUTE } from "../navigation/connect_app_navigation_routes";
import { OnboardingDialogWidget } from "../popup/onboarding_dialog";
import { Typography, outline } from "../theme/style_helpers";
import { isDark } from "../theme/theme_provider";
import type { OrrinWindowListener } from "../utils/orrin_window_manager";
import { CustomAppBar } from "../widget/app_bar";
import { HomeTipsOverlay } from "../widget/first_run_tips";
import { SettingsIcon } from "../widget/icons";
import { KWExtraSideLayout } from "../widget/kw_extra_side_layout";
import { CustomSideBar } from "../widget/side_bar";
import { AccountSettings } from "../settings/account/account_settings";
import { MasterPasswordPrompt } from "../settings/master_password_dialogs";
import { Home } from "./home";
import { Keepway } from "../device_list/keepway";
import { BeckonAssist } from "../device_list/beckon_assist_page";

export const SHOW_ONBOARDING_KEY = "showOnboarding";

export interface PassjoinState {
  inboundEnabled: boolean;
  inboundByPolicy: boolean;
  outboundEnabled: boolean;
  outboundByPolicy: boolean;
}

type BannerKey =
  | "passjoin_restricted_policy"
  | "passjoin_restricted_settings"
  | "passjoin_disabled_policy"
  | "passjoin_disabled_both"
  | "passjoin_disabled_settings";

// The banner's message; null while both directions are enabled. With one
// direction disabled the inbound policy flag picks the wording, whichever
// direction it is.
export function passjoinBannerKey(s: PassjoinState): BannerKey | null {
  const inOff = !s.inboundEnabled;
  const outOff = !s.outboundEnabled;
  if (!inOff && !outOff) return null;
  if (inOff !== outOff)
    return s.inboundByPolicy ? "passjoin_restricted_policy" : "passjoin_restricted_settings";
  if (s.inboundByPolicy && s.outboundByPolicy) return "passjoin_disabled_policy";
  if (s.inboundByPolicy || s.outboundByPolicy) return "passjoin_disabled_both";
  return "passjoin_disabled_settings";
}

// A full-width line of text above the page.
const BANNER_ROW = {
  width: "100%",
  padding: "6px 24px",
  boxSizing: "border-box",
  display: "flex",
  alignItems: "center",
} as const;

export function FeatureDisabledBanner({ message }: { message: string }) {
  const theme = useTheme();
  const color = isDark(theme) ? "#626B8D" : "#61738A";
  const variant = theme.app.scheme.outlineVariant ?? theme.app.scheme.onBackground;
  return (
    <div
      role="status"
      data-key="featureDisabledBanner"
      style={{
        ...BANNER_ROW,
        background: `color-mix(in srgb, ${variant} 30%, transparent)`,
        gap: 6,
        ...Typography.labelSmall(theme),
        color,
      }}
    >
      <SettingsIcon size={14} color={color} />
      {message}
    </div>
  );
}

// Over the page until closed: a change the user made is gone.
export function SaveFailureBanner() {
  const notice = useModel(useProvided(SaveFailureNotice));
  return notice.isShown ? (
    <SaveFailureBannerView kind={notice.kind} onClose={() => notice.dismiss()} />
  ) : null;
}

export function SaveFailureBannerView({
  kind = "noSpace",
  onClose,
}: {
  kind?: SaveFailureKind;
  onClose: () => void;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const text =
    kind === "noSpace"
      ? l10n.save_failed_disk_full
      : kind === "notWritable"
        ? l10n.save_failed_not_writable
        : l10n.save_failed;
  return (
    <div
      role="alert"
      data-key="saveFailureBanner"
      style={{
        ...BANNER_ROW,
        ...Typography.labelMedium(theme),
        background: theme.app.scheme.error,
        color: theme.app.scheme.onError,
        gap: 12,
      }}
    >
      <span data-key="saveFailureText" style={{ flex: 1 }}>
        {text}
      </span>
      <button
        type="button"
        data-key="saveFailureClose"
        onClick={onClose}
        style={{
          background: "none",
          border: "none",
          color: "inherit",
          cursor: "pointer",
          font: "inherit",
          textDecoration: "underline",
        }}
      >
        {l10n.btn_close}
      </button>
    </div>
  );
}

function pageFor(
  page: AppPage,
  l10n: AppLocalizations,
  log: (...args: unknown[]) => void,
): ReactNode {
  switch (page) {
    case "home":
      return <Home />;
    case "keepway":
      return <Keepway log={log} />;
    case "passjoin":
      return <PassjoinPage />;
    case "bkz":
      return <BeckonAssist />;
    case "myDevice":
      return <MyDevice />;
    case "accountSettings":
      return <AccountSettings />;
    case "outboundSettings":
      return <OutboundSettings />;
    case "inboundSettings":
      return <InboundSettings />;
  }
}

// The Keepway page's extra panel: the scope tree or the favourites.
function KwExtraPanel(props: { extra: KWExtraPage }) {
  const l10n = useL10n();
  const scopes = useModel(useProvided(ScopesModel));
  const { extra } = props;
  if (extra === "neither") return null;
  if (extra === "favorites") return <Favorite />;
  return (
    <KWExtraSideLayout
      title={extra === "org" ? l10n.side_bar_my_org : l10n.side_bar_groups}
      body={<ScopesSidebar />}
      searchText={scopes.searchController.text}
      onSearchText={(t) => (scopes.searchController.text = t)}
    />
  );
}

// The main window: side bar, app bar, the current page and the overlays,
// and its start-up dialogue (sign-in, then onboarding, then the tips).
export function ViewerScreen() {
  const theme = useTheme();
  const l10n = useL10n();
  const engine = useProvided(AppEngine);
  const nav = useProvided(AppNavigationViewModel);
  const abModule = useProvided(AbModuleModel);
  const signIn = useProvided(SignInModel);
  const keepway = useProvided(KeepwayModel);
  const listView = useProvided(KeepwayListViewModel);
  const gridView = useProvided(KeepwayGridViewModel);
  const tips = useProvided(FirstRunTipsController);
  const ob = useProvided(ObConnsModel).isAllowed;
  const inbound = useProvided(MyDevicePassjoinModel);
  const outbound = useProvided(PassjoinViewModel);
  const service = useProvided(ConnectAppNavigationService);
  const [onboarding, setOnboarding] = useState(false);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    const setUpOnboardingOverlay = async () => {
      const show = await engine.preferences.getBool(SHOW_ONBOARDING_KEY);
      if (!alive.current) return;
      if (show === false) void tips.init();
      else setOnboarding(true);
    };
    const showSignInDialog = () => {
      signIn.signInDialogShown = true;
      const closed = () => {
        signIn.signInDialogShown = false;
        void setUpOnboardingOverlay();
      };
      service.proceedEvent(NavigateToEvent(SIGN_IN_ROUTE, closed))?.catch(() => {});
    };
    const signedInListener = () => {
      if (signIn.signInMode !== "none" && !signIn.signInDialogShown) showSignInDialog();
    };
    const listener: OrrinWindowListener = {
      onWindowFocus: () => {
        abModule.focusChanged(true);
        nav.refresh();
      },
      onWindowBlur: () => abModule.focusChanged(false),
      onWindowClose: () => abModule.windowClosed(),
    };
    engine.windowManager.addListener(listener);
    abModule.focusChanged(true);
    keepway.keepwayListeners.push(listView, gridView);
    let unsubscribe = () => {};
    // After the first frame.
    const firstFrame = setTimeout(() => {
      if (signIn.isSignedIn || !SIGN_IN_AT_START) void setUpOnboardingOverlay();
      else {
        signIn.start();
        showSignInDialog();
      }
      unsubscribe = signIn.subscribe(signedInListener);
    }, 0);
    return () => {
      alive.current = false;
      clearTimeout(firstFrame);
      engine.windowManager.removeListener(listener);
      keepway.removeKeepwayListener(listView);
      keepway.removeKeepwayListener(gridView);
      unsubscribe();
    };
  }, [engine, nav, abModule, signIn, keepway, listView, gridView, tips, service]);

  const closeOnboarding = () => {
    setOnboarding(false);
    void engine.preferences.setBool(SHOW_ONBOARDING_KEY, false).then(() => {
      void tips.init();
      void tips.configureTipsFor("home");
    });
  };

  const page = nav.currentPage;
  const bannerKey =
    page === "passjoin"
      ? passjoinBannerKey({
          inboundEnabled: inbound.isEnabled,
          inboundByPolicy: inbound.isSetByPolicy,
          outboundEnabled: outbound.isEnabled,
          outboundByPolicy: outbound.isSetByPolicy,
        })
      : null;
  return (
    <div
      data-key="viewerScreen"
      style={{
        position: "fixed",
        inset: 0,
        display: "flex",
        background: theme.app.scheme.surface,
        color: theme.app.text.bodyMedium.color,
      }}
    >
      <MasterPasswordPrompt />
      <CustomSideBar kwExtraPage={nav.kwExtraPage} setKwExtraPage={(p) => nav.setKwExtraPage(p)} />
      <div style={{ width: 1, flex: "none", background: outline(theme) }} />
      {page === "keepway" && <KwExtraPanel extra={nav.kwExtraPage} />}
      <div style={{ flex: 1, display: "flex", flexDirection: "column", minWidth: 0 }}>
        <SaveFailureBanner />
        {bannerKey && <FeatureDisabledBanner message={l10n[bannerKey]} />}
        <CustomAppBar />
        <div style={{ flex: 1, minHeight: 0 }}>{pageFor(page, l10n, engine.log)}</div>
      </div>
      {tips.showHomeTips && ob && <HomeTipsOverlay />}
      <OnboardingDialogWidget open={onboarding} onClose={closeOnboarding} />
    </div>
  );
}
