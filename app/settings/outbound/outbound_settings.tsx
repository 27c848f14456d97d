import { useTheme } from "@mui/material/styles";
import { SignInModel } from "../../account/sign_in_model";
import { useL10n } from "../../l10n/app_localizations";
import { useProvided } from "../../model/model_providers";
import { useModel } from "../../model/use_model";
import { showAboutDialog } from "../../popup/about_dialog";
import { useDialogs } from "../../popup/dialog_host";
import { Typography, accent } from "../../theme/style_helpers";
import { UrlLauncher } from "../../utils/url_launcher";
import { Clickable } from "../../widget/buttons";
import { categoryPage } from "../common/category_page";
import { SettingsArea } from "../common/settings_area";
import { SettingsCardsGrid } from "../common/settings_cards_grid";
import { OutboundSettingsModel } from "../outbound_settings_model";
import { SettingsCategories } from "../settings_categories";

// The About dialog from the settings when nobody is signed in: the account
// page, which has it otherwise, is only there for an account.
function AboutLink() {
  const theme = useTheme();
  const l10n = useL10n();
  const dialogs = useDialogs();
  const urls = useProvided(UrlLauncher);
  return (
    <Clickable
      testKey="outboundAbout"
      label={l10n.account_settings_about}
      onTap={() => showAboutDialog(dialogs, urls)}
      style={{ ...Typography.bodySmall(theme, 14), color: accent(theme) }}
    >
      {l10n.account_settings_about}
    </Clickable>
  );
}

// The main window's area of this application's own settings: a card per
// category, or the page of the open one.
export function OutboundSettings() {
  const l10n = useL10n();
  const signIn = useModel(useProvided(SignInModel));
  return (
    <SettingsArea
      testKey="outboundSettingsPage"
      categoryKey="outboundCategory"
      title={l10n.outbound_settings_title}
      model={OutboundSettingsModel}
      action={signIn.isSignedIn ? undefined : <AboutLink />}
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
