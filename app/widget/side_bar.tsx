import type { ReactNode } from "react";
import { useTheme } from "@mui/material/styles";
import IconButton from "@mui/material/IconButton";
import { FavoritesModel } from "../device_list/favorites_model";
import { IbConnsModel } from "../this_device/ib_conns_model";
import { KeepwayModel } from "../device_list/keepway_model";
import { MyDevicePassjoinModel } from "../this_device/my_device_passjoin_model";
import { ObConnsModel } from "../this_device/ob_conns_model";
import { PassjoinViewModel } from "../this_device/passjoin_view_model";
import { ScopesModel } from "../device_list/scopes_model";
import { SignInModel } from "../account/sign_in_model";
import { useL10n } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import {
  AppNavigationViewModel,
  type AppPage,
  type KWExtraPage,
} from "../navigation/app_navigation_view_model";
import { SideBarViewModel } from "../navigation/side_bar_view_model";
import { Typography, accent, fade, outlineVariant } from "../theme/style_helpers";
import { isDark } from "../theme/theme_provider";
import { Clickable } from "./buttons";
import { KwSideBarTip } from "./first_run_tips";
import {
  DevicesIcon,
  FaceAgentIcon,
  FileTreeIcon,
  GroupIcon,
  HomeIcon,
  InboundIcon,
  LanConnectIcon,
  LockIcon,
  LogoIcon,
  MenuOpenIcon,
  OutboundIcon,
  PersonIcon,
  ServerIcon,
  SettingsIcon,
  StarIcon,
} from "./icons";

export const PASSJOIN_GREEN = "#157A47";

type IconFn = (p: { size?: number; color?: string }) => ReactNode;

// Passjoin is locked while either of its directions is disabled; the same
// rule shows the feature-disabled banner.
export function passjoinLocked(inboundEnabled: boolean, outboundEnabled: boolean): boolean {
  return !(inboundEnabled && outboundEnabled);
}

export function PassjoinActiveIndicator({ dotOnly }: { dotOnly: boolean }) {
  const theme = useTheme();
  const l10n = useL10n();
  if (dotOnly)
    return (
      <span
        data-key="passjoinActiveDot"
        style={{ width: 5, height: 5, borderRadius: "50%", background: PASSJOIN_GREEN }}
      />
    );
  return (
    <span
      data-key="passjoinActive"
      style={{
        display: "inline-flex",
        alignItems: "center",
        justifyContent: "center",
        gap: 2,
        width: 39,
        height: 16,
        margin: 8,
        borderRadius: 8,
        border: `0.5px solid ${fade(PASSJOIN_GREEN, 0.2)}`,
        background: isDark(theme) ? fade(PASSJOIN_GREEN, 0.2) : "#DAF6E7",
        ...Typography.labelSmall(theme, 7),
        color: PASSJOIN_GREEN,
      }}
    >
      <span style={{ width: 3, height: 3, borderRadius: "50%", background: PASSJOIN_GREEN }} />
      {l10n.side_bar_listening}
    </span>
  );
}

export interface SidebarTabProps {
  testKey: string;
  icon: IconFn;
  label: string;
  selected: boolean;
  onTap: () => void;
  collapsed: boolean;
  indented?: boolean;
  active?: boolean;
  highlight?: boolean;
  locked?: boolean;
}

// One entry of the side bar (and of the settings pages' side lists).
export function SidebarTab(props: SidebarTabProps) {
  const theme = useTheme();
  const l10n = useL10n();
  const color = props.selected ? accent(theme) : outlineVariant(theme);
  const tinted = props.selected && props.highlight && props.label !== l10n.side_bar_manage;
  const Icon = props.icon;
  const lanCollapsedDot =
    props.icon === LanConnectIcon && props.collapsed && props.active && !props.locked;
  return (
    <Clickable
      testKey={props.testKey}
      label={props.label}
      onTap={props.onTap}
      style={{
        position: "relative",
        alignItems: "center",
        height: 32,
        width: props.collapsed ? 32 : 180,
        paddingLeft: props.indented && !props.collapsed ? 25 : 8,
        paddingRight: 8,
        boxSizing: "border-box",
        borderRadius: 4,
        background: tinted ? fade(accent(theme), 0.1) : "transparent",
        color,
      }}
    >
      <span style={{ position: "relative", display: "inline-flex" }}>
        <Icon size={16} color={color} />
        {lanCollapsedDot && (
          <span style={{ position: "absolute", top: -2, right: -2, display: "inline-flex" }}>
            <PassjoinActiveIndicator dotOnly />
          </span>
        )}
      </span>
      {!props.collapsed && (
        <>
          <span
            style={{
              ...Typography.labelSmall(theme, 11),
              color,
              marginLeft: 8,
              whiteSpace: "nowrap",
              flex: 1,
            }}
          >
            {props.label}
          </span>
          {props.locked ? (
            <span style={{ display: "inline-flex", alignItems: "center", gap: 4 }}>
              {props.active && <PassjoinActiveIndicator dotOnly />}
              <span data-key={props.testKey + "Lock"} style={{ display: "inline-flex" }}>
                <LockIcon size={14} color={outlineVariant(theme)} />
              </span>
            </span>
          ) : (
            props.active && <PassjoinActiveIndicator dotOnly={false} />
          )}
        </>
      )}
      {props.collapsed && props.locked && (
        <span
          data-key={props.testKey + "Lock"}
          style={{ position: "absolute", top: 1, right: 1, display: "inline-flex", gap: 1 }}
        >
          {props.active && <PassjoinActiveIndicator dotOnly />}
          <LockIcon size={8} color={outlineVariant(theme)} />
        </span>
      )}
    </Clickable>
  );
}

// The navigation column at the left edge of the main window.
export function CustomSideBar(props: {
  kwExtraPage: KWExtraPage;
  setKwExtraPage: (page: KWExtraPage) => void;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const nav = useProvided(AppNavigationViewModel);
  const sideBar = useProvided(SideBarViewModel);
  const signIn = useProvided(SignInModel);
  const ob = useProvided(ObConnsModel).isAllowed;
  const ib = useProvided(IbConnsModel).isAllowed;
  const inboundPassjoin = useProvided(MyDevicePassjoinModel);
  const outboundPassjoin = useProvided(PassjoinViewModel);
  const scopes = useProvided(ScopesModel);
  const keepway = useProvided(KeepwayModel);
  const favorites = useProvided(FavoritesModel);
  const collapsed = sideBar.collapsed;
  const page = nav.currentPage;
  const extra = props.kwExtraPage;
  const locked = passjoinLocked(inboundPassjoin.isEnabled, outboundPassjoin.isEnabled);
  const settingsPage = nav.isSettingsPages;

  const tab = (
    testKey: string,
    icon: IconFn,
    label: string,
    selected: boolean,
    onTap: () => void,
    more: Partial<SidebarTabProps> = {},
  ) => (
    <SidebarTab
      key={testKey}
      testKey={testKey}
      icon={icon}
      label={label}
      selected={selected}
      onTap={onTap}
      collapsed={collapsed}
      highlight
      {...more}
    />
  );
  const go = (p: AppPage) => () => nav.setCurrentPage(p);

  const entries: ReactNode[] = [
    tab("sideBarHomeButton", HomeIcon, l10n.side_bar_home, page === "home", go("home")),
  ];
  if (ob)
    entries.push(
      tab(
        "sideBarKeepwayButton",
        DevicesIcon,
        l10n.side_bar_devices,
        page === "keepway" && extra === "neither",
        () => {
          nav.setCurrentPage("keepway");
          props.setKwExtraPage("neither");
          keepway.selectScope("", "");
          keepway.selectFavorite("");
        },
      ),
    );
  if (page === "keepway" && scopes.scopes.size > 0)
    entries.push(
      <KwSideBarTip key="sideBarMyOrgButton" extra="org">
        {tab(
          "sideBarMyOrgButton",
          FileTreeIcon,
          l10n.side_bar_my_org,
          extra === "org",
          () => {
            scopes.updateShowGroups(false);
            props.setKwExtraPage("org");
            keepway.selectScope(scopes.selectedScopeId, "");
            keepway.selectFavorite("");
          },
          { indented: true },
        )}
      </KwSideBarTip>,
      tab(
        "sideBarGroupsButton",
        GroupIcon,
        l10n.side_bar_groups,
        extra === "groups",
        () => {
          scopes.updateShowGroups(true);
          props.setKwExtraPage("groups");
          keepway.selectScope(scopes.selectedGroupScopeId, scopes.groupId);
          keepway.selectFavorite("");
        },
        { indented: true },
      ),
      <KwSideBarTip key="sideBarFavoritesButton" extra="favorites">
        {tab(
          "sideBarFavoritesButton",
          StarIcon,
          l10n.side_bar_favorites,
          extra === "favorites",
          () => {
            props.setKwExtraPage("favorites");
            keepway.selectScope("", "");
            keepway.selectFavorite(favorites.lastSelectedId);
          },
          { indented: true },
        )}
      </KwSideBarTip>,
    );
  entries.push(
    tab("sideBarPassjoinButton", LanConnectIcon, "Passjoin", page === "passjoin", go("passjoin"), {
      active: inboundPassjoin.isPassjoinOn,
      locked,
    }),
  );
  if (ob)
    entries.push(
      tab("sideBarBkzButton", FaceAgentIcon, l10n.side_bar_bkz, page === "bkz", go("bkz")),
    );
  if (ib)
    entries.push(
      tab(
        "sideBarMyDeviceButton",
        ServerIcon,
        l10n.side_bar_server,
        page === "myDevice",
        go("myDevice"),
      ),
    );
  entries.push(
    tab(
      "sideBarSettingsButton",
      SettingsIcon,
      l10n.side_bar_settings,
      settingsPage,
      go(signIn.isSignedIn ? "accountSettings" : "outboundSettings"),
    ),
  );
  if (settingsPage) {
    if (signIn.isSignedIn)
      entries.push(
        tab(
          "sideBarAccountSettingsButton",
          PersonIcon,
          l10n.side_bar_account_settings,
          page === "accountSettings",
          go("accountSettings"),
          { indented: true },
        ),
      );
    if (ob)
      entries.push(
        tab(
          "sideBarOutboundSettingsButton",
          OutboundIcon,
          l10n.side_bar_outbound_settings,
          page === "outboundSettings",
          go("outboundSettings"),
          { indented: true },
        ),
      );
    if (ib)
      entries.push(
        tab(
          "sideBarInboundSettingsButton",
          InboundIcon,
          l10n.side_bar_inbound_settings,
          page === "inboundSettings",
          go("inboundSettings"),
          { indented: true },
        ),
      );
  }

  const s = theme.app.scheme;
  return (
    <nav
      data-key="sideBar"
      style={{
        background: s.tertiary ?? s.secondary,
        display: "flex",
        flexDirection: "column",
        gap: 4,
        padding: "16px 12px",
        height: "100%",
        boxSizing: "border-box",
      }}
    >
      <div
        style={{
          height: 32,
          display: "flex",
          alignItems: "center",
          justifyContent: collapsed ? "center" : "space-between",
          marginBottom: 12,
        }}
      >
        <span style={{ display: "inline-flex", alignItems: "center", gap: 6 }}>
          <LogoIcon size={24} />
          {!collapsed && (
            <span style={{ ...Typography.labelMedium(theme, 14), whiteSpace: "nowrap" }}>
              Tessaly Rezuroz
            </span>
          )}
        </span>
        {!collapsed && (
          <IconButton
            data-key="sideBarCollapseButton"
            aria-label={l10n.side_bar_collapse}
            sx={{ padding: 0 }}
            onClick={() => sideBar.toggleCollapsed()}
          >
            <MenuOpenIcon size={22} color={outlineVariant(theme)} />
          </IconButton>
        )}
      </div>
      {entries}
    </nav>
  );
}
