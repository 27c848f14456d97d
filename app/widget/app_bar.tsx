import { useEffect, useRef } from "react";
import IconButton from "@mui/material/IconButton";
import { useTheme } from "@mui/material/styles";
import { AccountOverlay, SignedInIcon } from "../account/account_overlay";
import { AccountOverlayViewModel } from "../account/account_overlay_view_model";
import { ObConnsModel } from "../this_device/ob_conns_model";
import { SearchMenuModel } from "../search/search_menu_model";
import { SignInModel } from "../account/sign_in_model";
import { useL10n } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { useModel } from "../model/use_model";
import { AppNavigationViewModel } from "../navigation/app_navigation_view_model";
import { SideBarViewModel } from "../navigation/side_bar_view_model";
import { OrrinAppComms } from "../orrin_app_comms";
import { SearchOverlay } from "../search/search_overlay";
import { outlineVariant } from "../theme/style_helpers";
import { PrimaryButton } from "./buttons";
import { MenuExpandIcon } from "./icons";
import { HIDE_DELAY_MS, NotificationBell } from "./notifications";
import { TOLMARSearchBar } from "./text_fields";

// What completing the app bar's search does: the Keepway page, the menu
// hidden, and a connection to the typed address. An empty (or blank)
// entry asks for no connection.
export function onSearchComplete(
  text: string,
  nav: AppNavigationViewModel,
  searchMenu: SearchMenuModel,
  comms: OrrinAppComms,
): Promise<void> {
  nav.setCurrentPage("keepway");
  searchMenu.hideSearchMenu();
  const address = text.trim();
  if (!address) return Promise.resolve();
  return comms.connectWithHost(address);
}

export function SignInStatusControl() {
  const l10n = useL10n();
  const signIn = useProvided(SignInModel);
  const overlay = useProvided(AccountOverlayViewModel);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const region = useRef<HTMLSpanElement | null>(null);
  const button = useRef<HTMLSpanElement | null>(null);
  // Set by a keyboard opening: the card's first control takes the focus
  // once the card is drawn.
  const focusIn = useRef(false);
  const cancelHide = () => {
    if (hideTimer.current) clearTimeout(hideTimer.current);
    hideTimer.current = null;
  };
  useEffect(() => cancelHide, []);
  // A sign-out from the native side closes the card too: the next account
  // must not find it open.
  const signedIn = signIn.isSignedIn;
  useEffect(() => {
    if (!signedIn && overlay.isOverlayShown) overlay.setShowOverlay(false);
  }, [signedIn, overlay]);
  const shown = overlay.isOverlayShown && !!signIn.user;
  useEffect(() => {
    if (!shown || !focusIn.current) return;
    focusIn.current = false;
    region.current
      ?.querySelector<HTMLElement>(
        '[data-key="accountOverlay"] button, [data-key="accountOverlay"] [tabindex="0"]',
      )
      ?.focus();
  }, [shown]);
  if (!signIn.isSignedIn)
    return (
      <PrimaryButton
        testKey="signInPopUpButton"
        label={l10n.btn_sign_in}
        height={32}
        onPressed={() => signIn.start()}
      />
    );
  const close = (refocus: boolean) => {
    cancelHide();
    overlay.setShowOverlay(false);
    if (refocus) button.current?.focus();
  };
  // The account card is inside this region, so moving within icon and card
  // never leaves it; leaving it hides the card after a moment, so a pointer
  // that cuts a corner on its way from the icon to the card finds it there.
  // From the keyboard the icon is a button: Enter or Space opens the card
  // with the focus in it, Escape closes it, and the focus leaving the region
  // closes it too.
  return (
    <span
      ref={region}
      data-key="signInStatusRegion"
      style={{ display: "inline-flex" }}
      onPointerEnter={() => {
        cancelHide();
        overlay.setShowOverlay(true);
      }}
      onPointerLeave={() => {
        cancelHide();
        hideTimer.current = setTimeout(() => {
          hideTimer.current = null;
          overlay.setShowOverlay(false);
        }, HIDE_DELAY_MS);
      }}
      onKeyDown={(e) => {
        if (e.key === "Escape" && overlay.isOverlayShown) {
          e.preventDefault();
          e.stopPropagation();
          close(true);
        }
      }}
      onBlur={(e) => {
        const next = e.relatedTarget as Node | null;
        if (overlay.isOverlayShown && next && !region.current?.contains(next)) close(false);
      }}
    >
      <span
        ref={button}
        role="button"
        tabIndex={0}
        data-key="signInStatusButton"
        aria-label={l10n.side_bar_account_settings}
        aria-haspopup="true"
        aria-expanded={shown}
        style={{ position: "relative", display: "inline-flex", borderRadius: 4 }}
        onKeyDown={(e) => {
          if (e.key !== "Enter" && e.key !== " ") return;
          e.preventDefault();
          if (overlay.isOverlayShown) close(true);
          else {
            cancelHide();
            focusIn.current = true;
            overlay.setShowOverlay(true);
          }
        }}
      >
        <SignedInIcon user={signIn.user} testKey="signedInIcon" />
        {signIn.showPopoverWarning && (
          <span
            data-key="signedInWarningIcon"
            aria-label={l10n.warning}
            style={{
              position: "absolute",
              top: -4,
              right: -4,
              width: 16,
              height: 16,
              borderRadius: "50%",
              background: "#F58400",
              color: "#FFFFFF",
              fontSize: 11,
              fontWeight: 700,
              display: "inline-flex",
              alignItems: "center",
              justifyContent: "center",
            }}
          >
            !
          </span>
        )}
      </span>
      <AccountOverlay />
    </span>
  );
}

// The search field of the app bar and of its search card: the model's
// text; Enter connects to it as an address.
export function DeviceSearchBar(props: {
  testKey: string;
  inputRef?: React.Ref<HTMLInputElement>;
}) {
  const l10n = useL10n();
  const nav = useProvided(AppNavigationViewModel);
  const searchMenu = useModel(useProvided(SearchMenuModel));
  const comms = useProvided(OrrinAppComms);
  return (
    <TOLMARSearchBar
      testKey={props.testKey}
      width={300}
      value={searchMenu.searchText}
      onChange={(text) => searchMenu.setSearchText(text)}
      hintText={l10n.home_search}
      inputRef={props.inputRef}
      showClear
      // Escape leaves the search: the card goes with the text.
      onEscape={() => searchMenu.hideSearchMenu()}
      onEditingComplete={() =>
        void onSearchComplete(searchMenu.searchText, nav, searchMenu, comms).catch((e) =>
          console.error("Connecting:", e),
        )
      }
    />
  );
}

// The bar across the top of the main window's page area.
export function CustomAppBar() {
  const l10n = useL10n();
  const theme = useTheme();
  const searchMenu = useProvided(SearchMenuModel);
  const sideBar = useProvided(SideBarViewModel);
  const ob = useProvided(ObConnsModel);
  useEffect(() => searchMenu.init(), [searchMenu]);
  return (
    <header
      data-key="appBar"
      style={{
        // The account card is placed against the bar.
        position: "relative",
        height: 64,
        flex: "none",
        display: "flex",
        alignItems: "center",
        justifyContent: "space-between",
        padding: "0 24px",
        boxSizing: "border-box",
      }}
    >
      <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
        {sideBar.collapsed && (
          <IconButton
            data-key="appBarExpandButton"
            aria-label={l10n.side_bar_expand}
            sx={{ padding: 0 }}
            onClick={() => sideBar.toggleCollapsed()}
          >
            <MenuExpandIcon size={22} color={outlineVariant(theme)} />
          </IconButton>
        )}
        {ob.isAllowed && (
          <span style={{ position: "relative", display: "inline-flex" }}>
            <DeviceSearchBar testKey="appBarDeviceSearchBar" />
            <SearchOverlay />
          </span>
        )}
      </div>
      <div style={{ display: "flex", alignItems: "center", gap: 16 }}>
        <NotificationBell />
        <SignInStatusControl />
      </div>
    </header>
  );
}
