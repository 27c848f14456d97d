import { useTheme } from "@mui/material/styles";
import type { ChannelValue } from "../engine/channel_value";
import { useProvided } from "../model/model_providers";
import { AppNavigationViewModel } from "../navigation/app_navigation_view_model";
import { OutboundSettingsModel } from "../settings/outbound_settings_model";
import { CustomColors, Typography, accent } from "../theme/style_helpers";
import { isDark } from "../theme/theme_provider";
import { Clickable } from "../widget/buttons";
import { SignInModel } from "./sign_in_model";

const LIGHT_ACCENT = "#288CF4";

export const REAUTHENTICATE_ACTION = "app://reauthenticate";
export const MANUAL_REAUTH_ACTION = "app://manualReauth";
export const PROXY_OPTIONS_ACTION = "app://proxyOptions";

export interface IssueAction {
  readonly label: string;
  readonly address: string;
  // Its place in the "actions" list, which names its link.
  readonly index: number;
}

export interface Issue {
  readonly condition: string;
  readonly solution: string;
  readonly actions: readonly IssueAction[];
}

const text = (v: ChannelValue | undefined): string => (v?.kind === "string" ? v.value : "");

// The account's issue in the popover map; null without a "condition".
// Entries of "actions" that are not [label, address] lists are left out.
export function issueOf(popover: ReadonlyMap<string, ChannelValue>): Issue | null {
  const condition = popover.get("condition");
  if (condition === undefined) return null;
  const actions: IssueAction[] = [];
  const list = popover.get("actions");
  if (list?.kind === "list")
    list.value.forEach((entry, index) => {
      if (entry.kind !== "list") return;
      const [label, address] = entry.value;
      if (label?.kind === "string" && address?.kind === "string")
        actions.push({ label: label.value, address: address.value, index });
    });
  return { condition: text(condition), solution: text(popover.get("solution")), actions };
}

// What an issue link does: the application's own addresses act here, every
// other one goes to the native side.
export function runIssueAction(
  address: string,
  signIn: SignInModel,
  nav: AppNavigationViewModel,
  outbound: OutboundSettingsModel,
): void {
  switch (address) {
    case REAUTHENTICATE_ACTION:
    case MANUAL_REAUTH_ACTION:
      signIn.start();
      return;
    case PROXY_OPTIONS_ACTION:
      nav.setCurrentPage("outboundSettings");
      void outbound.setCurrentCategory("outProxy");
      return;
    default:
      signIn.issueClicked(address);
  }
}

// The yellow box of the account's current problem with its actions; it
// takes no space while there is none.
export function IssueFrame() {
  const theme = useTheme();
  const signIn = useProvided(SignInModel);
  const nav = useProvided(AppNavigationViewModel);
  const outbound = useProvided(OutboundSettingsModel);
  const issue = issueOf(signIn.popover);
  if (!issue) return null;
  // The accent is too dark to read on the dark theme's yellow.
  const linkColour = isDark(theme) ? LIGHT_ACCENT : accent(theme);
  return (
    <div
      data-key="signInPopoverIssueFrame"
      style={{
        background: CustomColors.warningBannerBg(theme),
        padding: "10px 16px",
        display: "flex",
        flexDirection: "column",
        gap: 4,
        boxSizing: "border-box",
        width: "100%",
      }}
    >
      <span
        data-key="signInPopoverConditionText"
        style={{
          ...Typography.labelMedium(theme, 12),
          color: CustomColors.warningBannerText(theme),
        }}
      >
        {issue.condition}
      </span>
      <span data-key="signInPopoverSolutionText" style={Typography.bodySmall(theme, 12)}>
        {issue.solution}
      </span>
      {issue.actions.map((a) => (
        <Clickable
          key={a.index}
          testKey={`signInPopoverActions_${a.index}`}
          label={a.label}
          onTap={() => runIssueAction(a.address, signIn, nav, outbound)}
        >
          <span style={{ ...Typography.titleSmall(theme, 12), color: linkColour }}>{a.label}</span>
        </Clickable>
      ))}
    </div>
  );
}
