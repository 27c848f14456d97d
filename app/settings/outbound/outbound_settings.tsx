import { useL10n } from "../../l10n/app_localizations";
import { categoryPage } from "../common/category_page";
import { SettingsArea } from "../common/settings_area";
import { SettingsCardsGrid } from "../common/settings_cards_grid";
import { OutboundSettingsModel } from "../outbound_settings_model";
import { SettingsCategories } from "../settings_categories";

// The main window's area of this application's own settings: a card per
// category, or the page of the open one.
export function OutboundSettings() {
  const l10n = useL10n();
  return (
    <SettingsArea
      testKey="outboundSettingsPage"
      categoryKey="outboundCategory"
      title={l10n.outbound_settings_title}
      model={OutboundSettingsModel}
      content={(category) =>
        category === null ? (
          <SettingsCardsGrid
            categories={SettingsCategories.outboundCategories}
            model={OutboundSettingsModel}
          />
        ) : (
          categoryPage(category)
        )
      }
    />
  );
}
