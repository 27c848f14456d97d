import type { ComponentType, ReactNode } from "react";
import { useTheme } from "@mui/material/styles";
import { SignedInIcon } from "../../account/account_overlay";
import { PortalModel } from "../../account/portal_model";
import { SignInModel } from "../../account/sign_in_model";
import { useL10n } from "../../l10n/app_localizations";
import { useModel } from "../../model/use_model";
import { useProvided } from "../../model/model_providers";
import { AppNavigationViewModel } from "../../navigation/app_navigation_view_model";
import { showAboutDialog } from "../../popup/about_dialog";
import { useDialogs } from "../../popup/dialog_host";
import { Typography, accent, outline } from "../../theme/style_helpers";
import { Clickable, PrimaryButton } from "../../widget/buttons";
import { FaceAgentIcon, InfoIcon, MonitorIcon, QuestionIcon } from "../../widget/icons";
import { UrlLauncher } from "../../utils/url_launcher";
import { SettingsTitle } from "../common/settings_header";

type IconComponent = ComponentType<{ size?: number; color?: string }>;

const PICTURE = 65;
// SignedInIcon's own size, scaled up to the picture's.
const ICON = 32;

function Card(props: {
  testKey?: string;
  children: ReactNode;
  onTap?: () => void;
  label?: string;
}) {
  const theme = useTheme();
  const style = {
    boxSizing: "border-box" as const,
    border: `1px solid ${outline(theme)}`,
    borderRadius: 8,
    padding: 16,
    display: "flex",
    alignItems: "center",
    gap: 12,
    flex: 1,
    minHeight: 0,
  };
  if (!props.onTap)
    return (
      <div data-key={props.testKey} style={style}>
        {props.children}
      </div>
    );
  return (
    <Clickable testKey={props.testKey} label={props.label ?? ""} onTap={props.onTap} style={style}>
      {props.children}
    </Clickable>
  );
}

// A card of the account page: the icon in a box of its colour, the label
// beside it; a click anywhere on the card runs the action.
export function PortalLink(props: {
  testKey: string;
  icon: IconComponent;
  color: string;
  label: string;
  onTap: () => void;
}) {
  const theme = useTheme();
  const Icon = props.icon;
  return (
    <Card testKey={props.testKey} onTap={props.onTap} label={props.label}>
      <span
        style={{
          width: 40,
          height: 40,
          borderRadius: 8,
          flex: "none",
          background: props.color + "26",
          display: "inline-flex",
          alignItems: "center",
          justifyContent: "center",
        }}
      >
        <Icon size={22} color={props.color} />
      </span>
      <span style={{ ...Typography.titleSmall(theme, 15), fontWeight: 600 }}>{props.label}</span>
    </Card>
  );
}

export function AccountSettingsUserProfile() {
  const theme = useTheme();
  const l10n = useL10n();
  const signIn = useModel(useProvided(SignInModel));
  const nav = useProvided(AppNavigationViewModel);
  const portal = useProvided(PortalModel);
  const user = signIn.user;
  return (
    <Card testKey="accountProfile">
      <div
        style={{
          display: "flex",
          flexDirection: "column",
          alignItems: "center",
          gap: 10,
          width: "100%",
        }}
      >
        <span style={{ width: PICTURE, height: PICTURE, display: "inline-block" }}>
          <span
            style={{
              display: "inline-block",
              transform: `scale(${PICTURE / ICON})`,
              transformOrigin: "top left",
            }}
          >
            <SignedInIcon user={user} />
          </span>
        </span>
        <span
          data-key="accountUserName"
          style={{ ...Typography.titleSmall(theme, 16), fontWeight: 600, textAlign: "center" }}
        >
          {user?.name ?? ""}
        </span>
        <span
          data-key="accountUserEmail"
          style={{ ...Typography.bodySmall(theme, 14), textAlign: "center" }}
        >
          {user?.email ?? ""}
        </span>
        <PrimaryButton
          testKey="accountSignOut"
          label={l10n.btn_log_out}
          width={120}
          onPressed={() => {
            // Home at once: the page is for a signed-in account only.
            signIn.signOut();
            nav.setCurrentPage("home");
          }}
        />
        <Clickable
          testKey="accountManageProfile"
          label={l10n.account_settings_manage_profile}
          onTap={() => void portal.openProfile()}
          style={{ ...Typography.bodySmall(theme, 14), color: accent(theme) }}
        >
          {l10n.account_settings_manage_profile}
        </Clickable>
      </div>
    </Card>
  );
}

// The signed-in account and the ways to the maker's portal and help.
export function AccountSettings() {
  const l10n = useL10n();
  const portal = useModel(useProvided(PortalModel));
  const urls = useProvided(UrlLauncher);
  const dialogs = useDialogs();
  const about = () => showAboutDialog(dialogs, urls);
  const column = (children: ReactNode) => (
    <div style={{ display: "flex", flexDirection: "column", gap: 16, minHeight: 0 }}>
      {children}
    </div>
  );
  return (
    <div
      data-key="accountSettingsPage"
      style={{
        boxSizing: "border-box",
        height: "100%",
        padding: "12px 20px",
        display: "flex",
        flexDirection: "column",
        gap: 16,
      }}
    >
      <SettingsTitle title={l10n.account_settings_title} />
      <div
        style={{
          display: "grid",
          gridTemplateColumns: "repeat(3, minmax(0, 1fr))",
          gap: 16,
          height: 310,
        }}
      >
        <AccountSettingsUserProfile />
        {column(
          <>
            <PortalLink
              testKey="accountAbout"
              icon={InfoIcon}
              color="#1E88E5"
              label={l10n.account_settings_about}
              onTap={about}
            />
            <PortalLink
              testKey="accountServiceStatus"
              icon={MonitorIcon}
              color="#5E35B1"
              label={l10n.account_settings_service_status}
              onTap={() => void portal.openStatus()}
            />
          </>,
        )}
        {column(
          <>
            <PortalLink
              testKey="accountTechSupport"
              icon={FaceAgentIcon}
              color="#F57C00"
              label={l10n.account_settings_tech_support}
              onTap={() => void portal.openTechSupport()}
            />
            <PortalLink
              testKey="accountHelpConnecting"
              icon={QuestionIcon}
              color="#E53935"
              label={l10n.account_settings_help_connecting}
              onTap={() => void portal.openHelpConnecting()}
            />
          </>,
        )}
      </div>
    </div>
  );
}
