import { memo, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import Button from "@mui/material/Button";
import CircularProgress from "@mui/material/CircularProgress";
import { useTheme } from "@mui/material/styles";
import { useL10n } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { AppNavigationViewModel } from "../navigation/app_navigation_view_model";
import { MENU_SHADOW } from "../theme/theme_provider";
import { CustomColors, Typography, accent, outline } from "../theme/style_helpers";
import { Clickable } from "../widget/buttons";
import { ExitIcon, LogoutIcon } from "../widget/icons";
import { AccountOverlayViewModel } from "./account_overlay_view_model";
import { IssueFrame } from "./issue_frame";
import { PortalModel } from "./portal_model";
import { SignInModel, type User } from "./sign_in_model";

const ICON_SIZE = 32;
const INITIALS_PADDING = 4;

// The account's initials, shrunk to fit the icon when they are wide (two
// flags, say).
function AccountInitials({ initials }: { initials: string }) {
  const theme = useTheme();
  const text = useRef<HTMLSpanElement | null>(null);
  const [scale, setScale] = useState(1);
  useLayoutEffect(() => {
    const width = text.current?.scrollWidth ?? 0;
    const room = ICON_SIZE - 2 * INITIALS_PADDING;
    setScale(width > room ? room / width : 1);
  }, [initials]);
  return (
    <span
      ref={text}
      data-key="accountInitials"
      style={{
        ...Typography.headlineMedium(theme),
        color: "#FFFFFF",
        whiteSpace: "nowrap",
        lineHeight: 1,
        transform: scale === 1 ? undefined : `scale(${scale})`,
      }}
    >
      {initials.toUpperCase()}
    </span>
  );
}

// The green square of a signed-in account: its initials, or a progress
// circle until the account's details come. Rebuilt only when the user does.
export const SignedInIcon = memo(function SignedInIcon(props: {
  user: User | null;
  testKey?: string;
}) {
  const theme = useTheme();
  return (
    <span
      data-key={props.testKey}
      style={{
        width: ICON_SIZE,
        height: ICON_SIZE,
        borderRadius: 4,
        flex: "none",
        background: CustomColors.presenceIndicatorColor(theme, "online"),
        display: "inline-flex",
        alignItems: "center",
        justifyContent: "center",
        overflow: "hidden",
        boxSizing: "border-box",
        padding: `0 ${INITIALS_PADDING}px`,
      }}
    >
      {props.user ? (
        <AccountInitials initials={props.user.initials} />
      ) : (
        <CircularProgress size={20} thickness={4} sx={{ color: "#FFFFFF" }} />
      )}
    </span>
  );
});

export function SignedInMenuDivider() {
  const theme = useTheme();
  return <div style={{ height: 1, flex: "none", background: outline(theme) }} />;
}

function PopoverButton(props: {
  testKey: string;
  label: string;
  icon: ReactNode;
  onPressed: () => void;
}) {
  const theme = useTheme();
  return (
    <Button
      variant="text"
      data-key={props.testKey}
      onClick={props.onPressed}
      endIcon={props.icon}
      sx={{
        ...Typography.labelMedium(theme, 12),
        color: accent(theme),
        justifyContent: "flex-start",
        textTransform: "none",
        padding: "10px 16px",
        borderRadius: 0,
        "& .MuiButton-endIcon": { marginLeft: "6px" },
      }}
    >
      {props.label}
    </Button>
  );
}

// The card's content: who is signed in, the account's issue, the portal
// and signing out. Nothing without a user.
export function SignInPopover() {
  const theme = useTheme();
  const l10n = useL10n();
  const signIn = useProvided(SignInModel);
  const overlay = useProvided(AccountOverlayViewModel);
  const portal = useProvided(PortalModel);
  const nav = useProvided(AppNavigationViewModel);
  const user = signIn.user;
  if (!user) return null;
  return (
    <div
      data-key="signInPopover"
      style={{
        display: "flex",
        flexDirection: "column",
        width: "max-content",
        maxWidth: 420,
        background: theme.app.colors.menuBackground,
        border: `1px solid ${theme.app.colors.menuBorder}`,
        borderRadius: 8,
        boxShadow: `0 2px 6px ${MENU_SHADOW}`,
        overflow: "hidden",
      }}
    >
      <div style={{ display: "flex", alignItems: "center", gap: 16, padding: 16 }}>
        <SignedInIcon user={user} testKey="signInPopoverIcon" />
        <div style={{ display: "flex", flexDirection: "column", minWidth: 0 }}>
          <span data-key="signInPopoverName" style={Typography.labelLarge(theme, 14)}>
            {user.name}
          </span>
          <span data-key="signInPopoverEmail" style={Typography.bodySmall(theme, 12)}>
            {user.email}
          </span>
        </div>
      </div>
      <SignedInMenuDivider />
      <IssueFrame />
      <PopoverButton
        testKey="signInPopoverManageAccount"
        label={l10n.sign_in_popover_manage_account_online}
        icon={<ExitIcon size={12} />}
        onPressed={() => void portal.openPortal()}
      />
      <SignedInMenuDivider />
      <PopoverButton
        testKey="signInPopoverSignOut"
        label={l10n.btn_log_out}
        icon={<LogoutIcon size={12} />}
        onPressed={() => {
          signIn.signOut();
          // The card goes at once; the native side confirms later.
          overlay.setShowOverlay(false);
          nav.setCurrentPage("home");
        }}
      />
    </div>
  );
}

// Where the card sits under the app bar's account control.
export const ACCOUNT_CARD_TOP = 60;
export const ACCOUNT_CARD_RIGHT = 16;
// The bar's icon ends this far from the bar's top; the card's region
// reaches up to it, so the pointer passes from icon to card without
// leaving the two.
const ICON_BOTTOM = 48;

// The account card, placed in the nearest positioned box (the app bar).
// The owner's pointer region holds it: entering it (icon or card) shows the
// card, leaving both hides it.
export function AccountOverlay() {
  const l10n = useL10n();
  const overlay = useProvided(AccountOverlayViewModel);
  const signIn = useProvided(SignInModel);
  if (!overlay.isOverlayShown || !signIn.user) return null;
  return (
    <div
      data-key="accountOverlay"
      role="dialog"
      aria-label={l10n.side_bar_account_settings}
      style={{
        position: "absolute",
        top: ICON_BOTTOM,
        right: ACCOUNT_CARD_RIGHT,
        paddingTop: ACCOUNT_CARD_TOP - ICON_BOTTOM,
        zIndex: 1200,
        cursor: "pointer",
      }}
    >
      <SignInPopover />
    </div>
  );
}

// "Don't have an account yet? Create one": the portal's sign-up page.
export function CreateAccountHintText() {
  const theme = useTheme();
  const l10n = useL10n();
  const portal = useProvided(PortalModel);
  return (
    <div
      data-key="createAccountHint"
      style={{ ...Typography.bodySmall(theme, 12), textAlign: "center" }}
    >
      {l10n.sign_in_page_hint_title}
      <Clickable
        testKey="signInCreateAccountLink"
        label={l10n.sign_in_page_hint_btn}
        onTap={() => void portal.signUp()}
      >
        <span style={{ color: accent(theme) }}>{l10n.sign_in_page_hint_btn}</span>
      </Clickable>
    </div>
  );
}
