import { AddUserPermissions } from "../inbound/users_and_perms_page";
import type { ComponentType, ReactNode } from "react";
import type { AppLocalizations } from "../../l10n/app_localizations";
import type { ModelType } from "../../model/model_providers";
import inboundSecurityIcon from "../../assets/inbound_security_icon.svg";
import {
  ForkArrowIcon,
  KeyIcon,
  LockCheckIcon,
  LockIcon,
  LockOpenPersonIcon,
  PanoramaIcon,
  PersonGreetIcon,
  PrinterIcon,
  SelectionSearchIcon,
  TableCogIcon,
  UpdateIcon,
  WrenchCogIcon,
} from "../../widget/icons";
import type { CategorisedSettingsModel } from "../categorised_settings_model";
import type { SettingsCategory } from "../settings_categories";
import { AdvancedSearchBar } from "./advanced_page";

type IconComponent = ComponentType<{ size?: number; color?: string }>;

// Pictures drawn from "assets/": the bundle's URL of each name.
const SVG_ASSETS: Record<string, string> = {
  inbound_security_icon: inboundSecurityIcon,
};

// How one settings category presents itself: on its card, in its page's
// heading and in the breadcrumb.
export class SettingCategoryUi {
  readonly navTitle: string;

  constructor(
    readonly title: string,
    readonly description: string,
    readonly iconColor: string,
    readonly backgroundTint: string,
    readonly iconData?: IconComponent,
    readonly svg?: string,
    readonly trailingWidget?: ReactNode,
    readonly maxWidth?: number,
    navTitle?: string,
  ) {
    this.navTitle = navTitle ?? title;
  }

  // The glyph, or the picture tinted in the icon colour.
  icon(size = 20): ReactNode {
    const Glyph = this.iconData;
    if (Glyph) return <Glyph size={size} color={this.iconColor} />;
    const url = this.svg ? (SVG_ASSETS[this.svg] ?? `assets/${this.svg}.svg`) : "";
    const mask = `url("${url}") center / contain no-repeat`;
    return (
      <span
        aria-hidden="true"
        data-svg={this.svg}
        style={{
          display: "inline-block",
          width: size,
          height: size,
          backgroundColor: this.iconColor,
          mask,
          WebkitMask: mask,
        }}
      />
    );
  }
}

// The same colour behind its icon, faintly: readable on both themes.
const tint = (color: string) => color + "26";

export const SettingUiConfig = {
  // `model` is the type of the area's model, which the advanced page's
  // search bar edits.
  uiConfig(
    category: SettingsCategory,
    l10n: AppLocalizations,
    model: ModelType<CategorisedSettingsModel>,
  ): SettingCategoryUi {
    const ui = (
      title: string,
      description: string,
      color: string,
      icon: IconComponent | { svg: string },
      extra: { trailing?: ReactNode; maxWidth?: number; navTitle?: string } = {},
    ) =>
      new SettingCategoryUi(
        title,
        description,
        color,
        tint(color),
        "svg" in icon ? undefined : icon,
        "svg" in icon ? icon.svg : undefined,
        extra.trailing,
        extra.maxWidth,
        extra.navTitle,
      );
    const advanced = (color: string) =>
      ui(l10n.settings_advanced, l10n.settings_advanced_desc, color, WrenchCogIcon, {
        trailing: <AdvancedSearchBar model={model} />,
        maxWidth: 780,
      });
    switch (category) {
      case "outPrivacy":
        return ui(
          l10n.settings_privacy_header,
          l10n.settings_privacy_description,
          "#0072EA",
          LockIcon,
        );
      case "appearance":
        return ui(
          l10n.settings_appearance,
          l10n.settings_appearance_description,
          "#8E44D8",
          TableCogIcon,
        );
      case "outPrinting":
        return ui(
          l10n.settings_printing,
          l10n.settings_printing_description,
          "#1B9E77",
          PrinterIcon,
        );
      case "recording":
        return ui(
          l10n.settings_recording,
          l10n.settings_recording_description,
          "#E0533D",
          PanoramaIcon,
        );
      case "outTroubleshooting":
        return ui(
          l10n.settings_troubleshooting_title,
          l10n.settings_troubleshooting_desc,
          "#D98A00",
          SelectionSearchIcon,
        );
      case "inTroubleshooting":
        return ui(
          l10n.settings_troubleshooting_title,
          l10n.settings_troubleshooting_desc,
          "#C2185B",
          SelectionSearchIcon,
        );
      case "outProxy":
        return ui(l10n.settings_proxy_title, l10n.settings_proxy_desc, "#00897B", ForkArrowIcon);
      case "inProxy":
        return ui(l10n.settings_proxy_title, l10n.settings_proxy_desc, "#5C6BC0", ForkArrowIcon);
      case "outAdvanced":
        return advanced("#607D8B");
      case "inAdvanced":
        return advanced("#78909C");
      case "security":
        return ui(l10n.settings_security, l10n.inbound_settings_security_desc, "#0072EA", {
          svg: "inbound_security_icon",
        });
      case "connections":
        return ui(
          l10n.settings_connectivity,
          l10n.inbound_settings_connections_desc,
          "#1B9E77",
          PersonGreetIcon,
        );
      case "inPrinting":
        return ui(
          l10n.settings_printing,
          l10n.inbound_settings_printing_desc,
          "#1B9E77",
          PrinterIcon,
        );
      case "inPrivacy":
        return ui(
          l10n.settings_privacy_header,
          l10n.inbound_settings_privacy_description,
          "#8E44D8",
          KeyIcon,
        );
      case "authentication":
        return ui(
          l10n.sign_in_authentication,
          l10n.inbound_settings_authentication_desc,
          "#E0533D",
          LockCheckIcon,
        );
      case "updates":
        return ui(
          l10n.inbound_settings_updates,
          l10n.inbound_settings_updates_desc,
          "#D98A00",
          UpdateIcon,
        );
      case "usersAndPerms":
        // The page's add-user control joins the heading with the users page.
        return ui(
          l10n.inbound_settings_users_header,
          l10n.inbound_settings_users_and_perms_desc,
          "#00897B",
          LockOpenPersonIcon,
          {
            trailing: <AddUserPermissions />,
            maxWidth: 780,
            navTitle: l10n.inbound_settings_users_and_perms,
          },
        );
    }
  },
};
