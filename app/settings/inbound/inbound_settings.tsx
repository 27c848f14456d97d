import type { ReactNode } from "react";
import { MyDeviceLoadingScreen, MyDeviceOff } from "../../this_device/my_device";
import { MyDeviceModel } from "../../this_device/my_device_model";
import { useL10n } from "../../l10n/app_localizations";
import { useProvided } from "../../model/model_providers";
import { useModel } from "../../model/use_model";
import { categoryPage } from "../common/category_page";
import { SettingsCardsGrid } from "../common/settings_cards_grid";
import { SettingsArea } from "../common/settings_area";
import { InboundSettingsModel } from "../inbound_settings_model";
import { SettingsCategories } from "../settings_categories";

// The main window's area of the local server's settings: its cards, or the
// page of the open category.
export function InboundSettings() {
  const l10n = useL10n();
  return (
    <SettingsArea
      testKey="inboundSettingsPage"
      categoryKey="inboundCategory"
      title={l10n.inbound_settings_title}
      model={InboundSettingsModel}
      content={(category) =>
        category === null ? <InboundSettingsContent /> : categoryPage(category)
      }
    />
  );
}

// The cards while the server runs; its off or starting view otherwise.
export function InboundSettingsContent() {
  const device = useModel(useProvided(MyDeviceModel));
  if (device.isStarting) return <MyDeviceLoadingScreen />;
  if (!device.isRunning) return <MyDeviceOff />;
  return (
    <SettingsCardsGrid
      categories={SettingsCategories.inboundCategories}
      model={InboundSettingsModel}
    />
  );
}
