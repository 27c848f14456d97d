import type { ReactNode } from "react";
import { AuthenticationPage } from "../inbound/authentication_page";
import {
  ConnectionsPage,
  InPrintingPage,
  InPrivacyPage,
  SecurityPage,
  UpdatesPage,
} from "../inbound/inbound_pages";
import { UsersAndPermsPage } from "../inbound/users_and_perms_page";
import { InboundSettingsModel } from "../inbound_settings_model";
import {
  AppearancePage,
  OutPrintingPage,
  OutPrivacyPage,
  RecordingPage,
} from "../outbound/outbound_pages";
import { OutboundSettingsModel } from "../outbound_settings_model";
import { useModel } from "../../model/use_model";
import { useProvided, type ModelType } from "../../model/model_providers";
import { SettingsCategories, SettingsType, type SettingsCategory } from "../settings_categories";
import type { SettingsModel } from "../settings_model";
import { AdvancedPage } from "./advanced_page";
import { ProxyPage } from "./proxy_page";
import { TroubleshootingPage } from "./troubleshooting_page";

// The Log values of the "debug log" choice in each area.
export const OUT_DEBUG_LOG = "*:file:100";
export const IN_DEBUG_LOG = "*:EventLog:10,*:file:100";

// The parameters a page cannot do without. A native side that lacks one (no
// owner of the pair yet, an older configuration) shows an empty page rather
// than a broken window; the other controls are left out one by one when
// their parameter is missing.
const PAGE_PARAMS: Partial<Record<SettingsCategory, readonly string[]>> = {
  outPrinting: ["EnableRemotePrinting"],
  recording: ["SessionRecordStorageFolder"],
  outTroubleshooting: ["Log"],
  inTroubleshooting: ["Log"],
  outProxy: ["ProxyServer", "ProxyUserName", "ProxyPassword"],
  inProxy: ["ProxyServer", "ProxyUserName", "ProxyPassword"],
};

function WithParams<M extends SettingsModel>(props: {
  model: ModelType<M>;
  names: readonly string[];
  children: ReactNode;
}) {
  const model = useModel(useProvided(props.model));
  const missing = props.names.filter((n) => !model.hasParam(n));
  if (missing.length > 0)
    return <span data-key="settingsPageMissingParams" data-missing={missing.join(" ")} />;
  return <>{props.children}</>;
}

export function categoryPage(category: SettingsCategory): ReactNode {
  const names = PAGE_PARAMS[category];
  const page = pageOf(category);
  if (!names) return page;
  const model =
    SettingsCategories.typeOf(category) === SettingsType.outbound
      ? OutboundSettingsModel
      : InboundSettingsModel;
  return (
    <WithParams model={model as ModelType<SettingsModel>} names={names}>
      {page}
    </WithParams>
  );
}

// The page of a category, for either settings area. A page is keyed by its
// category so that one that reads its parameters when it opens (proxy,
// troubleshooting) reads them again for another category.
function pageOf(category: SettingsCategory): ReactNode {
  switch (category) {
    case "outPrivacy":
      return <OutPrivacyPage />;
    case "appearance":
      return <AppearancePage />;
    case "outPrinting":
      return <OutPrintingPage />;
    case "recording":
      return <RecordingPage />;
    case "outTroubleshooting":
      return (
        <TroubleshootingPage
          key={category}
          model={OutboundSettingsModel}
          debugValue={OUT_DEBUG_LOG}
        />
      );
    case "inTroubleshooting":
      return (
        <TroubleshootingPage
          key={category}
          model={InboundSettingsModel}
          debugValue={IN_DEBUG_LOG}
        />
      );
    case "outProxy":
      return <ProxyPage key={category} model={OutboundSettingsModel} />;
    case "inProxy":
      return <ProxyPage key={category} model={InboundSettingsModel} />;
    case "outAdvanced":
      return <AdvancedPage model={OutboundSettingsModel} />;
    case "inAdvanced":
      return <AdvancedPage model={InboundSettingsModel} />;
    case "security":
      return <SecurityPage />;
    case "connections":
      return <ConnectionsPage />;
    case "inPrinting":
      return <InPrintingPage />;
    case "inPrivacy":
      return <InPrivacyPage />;
    case "updates":
      return <UpdatesPage />;
    case "authentication":
      return <AuthenticationPage />;
    case "usersAndPerms":
      return <UsersAndPermsPage />;
  }
}
