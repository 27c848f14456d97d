import { useEffect, useRef, useState } from "react";
import Menu from "@mui/material/Menu";
import MenuItem from "@mui/material/MenuItem";
import { useTheme } from "@mui/material/styles";
import { AppEngine } from "../app_engine";
import { useL10n } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { useModel } from "../model/use_model";
import {
  Typography,
  accent,
  fade,
  getCustomDecoration,
  outlineVariant,
} from "../theme/style_helpers";
import type { PreferencesStore } from "../app_engine";
import { UrlLauncher } from "../utils/url_launcher";
import { Clickable, LinkText, PrimaryButton } from "../widget/buttons";
import { InformationContainer } from "../widget/dialog_frame";
import { FirstRunTip } from "../widget/first_run_tips";
import { ChevronDownIcon } from "../widget/icons";
import { AbBkModel } from "./ab_bk_model";
import { BkzInfoPicture } from "./device_pictures";

// The page's two web addresses are settings of the preferences file; an
// entry that is not an http(s) address keeps the default.
export const BKZ_HELP_URL_KEY = "bkzHelpUrl";
export const BKZ_PORTAL_URL_KEY = "bkzPortalUrl";
export const BKZ_HELP_URL_DEFAULT = "https://help.tessaly.com/hc/articles/beckon-assist";
export const BKZ_PORTAL_URL_DEFAULT = "https://portal.tessaly.com/";

export async function bkzUrl(
  prefs: PreferencesStore,
  key: string,
  fallback: string,
): Promise<string> {
  const stored = await prefs.getString(key).catch(() => null);
  return stored && /^https?:\/\/[^\s]+$/i.test(stored) ? stored : fallback;
}

function useBkzUrls() {
  const engine = useProvided(AppEngine);
  const [urls, setUrls] = useState({ help: BKZ_HELP_URL_DEFAULT, portal: BKZ_PORTAL_URL_DEFAULT });
  useEffect(() => {
    let alive = true;
    void Promise.all([
      bkzUrl(engine.preferences, BKZ_HELP_URL_KEY, BKZ_HELP_URL_DEFAULT),
      bkzUrl(engine.preferences, BKZ_PORTAL_URL_KEY, BKZ_PORTAL_URL_DEFAULT),
    ]).then(([help, portal]) => {
      if (alive) setUrls({ help, portal });
    });
    return () => {
      alive = false;
    };
  }, [engine]);
  return urls;
}

// The Beckon Assist page: the team, the steps, the button that asks the
// address book for a session, and what Beckon Assist is.
export function BeckonAssist() {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useModel(useProvided(AbBkModel));
  const launcher = useProvided(UrlLauncher);
  const urls = useBkzUrls();
  // The tip's picture in its bubble's text colour: the accent is the bubble.
  const onTip = theme.app.scheme.onPrimaryContainer ?? theme.app.scheme.onPrimary;
  // Only through the URL opener.
  const open = (address: string) => {
    launcher.launch(address).catch((e) => console.error(String(e)));
    return true;
  };
  return (
    <FirstRunTip
      tip="bkzTip1"
      page="bkz"
      title={l10n.bkz_tip_1_title}
      subtitle={l10n.bkz_tip_1_subtitle}
      showBack
      width={165}
      picture={<BkzInfoPicture color={fade(onTip, 0.6)} accent={onTip} width={145} height={94} />}
      bubbleStyle={{ right: 0, bottom: 12 }}
      style={{ height: "100%" }}
    >
      <div
        data-key="bkzPage"
        style={{ boxSizing: "border-box", padding: "12px 20px", height: "100%", overflowY: "auto" }}
      >
        <div style={{ ...Typography.headlineLarge(theme), marginBottom: 16 }}>{l10n.bkz_title}</div>
        <div style={{ display: "flex", gap: 32, alignItems: "flex-start", flexWrap: "wrap" }}>
          <div
            style={{
              width: 500,
              maxWidth: "100%",
              display: "flex",
              flexDirection: "column",
              gap: 16,
            }}
          >
            <div
              data-key="bkzTeamLine"
              style={{ height: 50, display: "flex", alignItems: "center" }}
            >
              {model.teams.size > 0 && (
                <TeamSelector
                  teams={model.teams}
                  selectedTeamId={model.selectedTeamId}
                  label={l10n.bkz_which_team}
                  onSelected={(id) => model.setSelectedTeam(id)}
                />
              )}
            </div>
            <span style={Typography.titleMedium(theme, 16)}>{l10n.bkz_support}</span>
            <span
              data-key="bkzSupportDescription"
              style={{ ...Typography.bodySmall(theme, 13), whiteSpace: "pre-line" }}
            >
              {l10n.bkz_support_description}
            </span>
            <LinkText
              testKey="bkzHelpLink"
              label={l10n.bkz_help_link}
              address={urls.help}
              onOpen={open}
            />
            <div>
              <FirstRunTip
                tip="bkzTip2"
                page="bkz"
                title={l10n.bkz_tip_2_title}
                subtitle={l10n.bkz_tip_2_subtitle}
                showBack
                width={196}
                arrow="left"
                bubbleStyle={{ left: "calc(100% + 20px)", top: 0 }}
                style={{ display: "inline-block" }}
              >
                <PrimaryButton
                  testKey="bkzButton"
                  label={l10n.bkz_button}
                  enabled={model.teams.size > 0}
                  onPressed={() => model.connect()}
                />
              </FirstRunTip>
            </div>
          </div>
          <div style={{ flex: 1, minWidth: 280, maxWidth: 420 }}>
            <InformationContainer
              testKey="bkzInfo"
              picture={<BkzInfoPicture color={outlineVariant(theme)} accent={accent(theme)} />}
              title={l10n.bkz_info}
              description={l10n.bkz_info_description}
              linkLabel={l10n.bkz_info_link}
              linkAddress={urls.portal}
              onOpenLink={open}
            />
          </div>
        </div>
      </div>
    </FirstRunTip>
  );
}

// The team picker: its content shows only once a team is chosen; the menu
// lists every team in the order the address book sent them.
export function TeamSelector(props: {
  teams: ReadonlyMap<string, string>;
  selectedTeamId: string | null;
  label: string;
  onSelected: (id: string) => void;
}) {
  const theme = useTheme();
  const button = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const selected = props.selectedTeamId;
  return (
    <div ref={button} style={{ width: "100%" }}>
      <Clickable
        testKey="bkzTeamSelector"
        label={props.label}
        onTap={() => setOpen(!open)}
        style={{
          ...getCustomDecoration(theme, { selected: open }),
          borderRadius: 4,
          boxSizing: "border-box",
          width: "100%",
          height: 32,
          alignItems: "center",
          padding: "0 8px 0 12px",
          gap: 8,
        }}
      >
        {selected !== null && (
          <>
            <span style={{ ...Typography.bodySmall(theme, 14), whiteSpace: "nowrap" }}>
              {props.label}
            </span>
            <span
              data-key="bkzSelectedTeam"
              style={{
                ...Typography.bodySmall(theme, 14),
                color: accent(theme),
                flex: 1,
                textAlign: "right",
                whiteSpace: "nowrap",
                overflow: "hidden",
                textOverflow: "ellipsis",
              }}
            >
              {props.teams.get(selected) ?? ""}
            </span>
            <span aria-hidden="true" style={{ display: "inline-flex", color: accent(theme) }}>
              <ChevronDownIcon size={18} />
            </span>
          </>
        )}
      </Clickable>
      {open && button.current && (
        <Menu
          open
          anchorEl={button.current}
          onClose={() => setOpen(false)}
          anchorOrigin={{ vertical: "bottom", horizontal: "right" }}
          transformOrigin={{ vertical: "top", horizontal: "right" }}
          MenuListProps={{ sx: { padding: 0 } }}
        >
          {[...props.teams].map(([id, name], i) => (
            <MenuItem
              key={id}
              data-key={`bkzTeamItem${i}`}
              onClick={() => {
                props.onSelected(id);
                setOpen(false);
              }}
              sx={Typography.bodySmall(theme, 14)}
            >
              {name}
            </MenuItem>
          ))}
        </Menu>
      )}
    </div>
  );
}
