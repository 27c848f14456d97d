import { useEffect, useState } from "react";
import { useTheme } from "@mui/material/styles";
import { AppEngine } from "../app_engine";
import { FakeMessenger } from "../engine/fake_messenger";
import { CreateAccountHintText } from "../account/account_overlay";
import { AccountOverlayViewModel } from "../account/account_overlay_view_model";
import { IdentityCheck } from "../account/identity_check";
import { PROXY_OPTIONS_ACTION, REAUTHENTICATE_ACTION } from "../account/issue_frame";
import { MyDeviceDetailsModel } from "../this_device/my_device_details_model";
import { PortalModel } from "../account/portal_model";
import { SignInModel } from "../account/sign_in_model";
import { Model } from "../model/model";
import { ModelProviders, listening } from "../model/model_providers";
import { useModel } from "../model/use_model";
import { AppNavigationViewModel } from "../navigation/app_navigation_view_model";
import { OutboundSettingsModel } from "../settings/outbound_settings_model";
import { Typography, outline } from "../theme/style_helpers";
import {
  FakeHostedAccount,
  type FakeAccountUser,
  type FakeIssue,
} from "../test_driver/fake_hosted_account";
import { SignInStatusControl } from "../widget/app_bar";

// Test-only: the account control of the main window's bar, signed in on a
// fake hosted-account end, with the card open; "issue" adds an account issue
// with its actions. What the page asks of the fake end shows in its log.
export const ACCOUNT_GALLERY_VIEWS = ["issue", "plain"] as const;
export type AccountGalleryView = (typeof ACCOUNT_GALLERY_VIEWS)[number];

const USER: FakeAccountUser = {
  email: "ada.lovelace@example.com",
  password: "not-used-here",
  firstName: "Ada",
  lastName: "Lovelace",
};

const ISSUE: FakeIssue = {
  condition: "Your session has expired",
  solution:
    "Sign in again, or check the proxy settings if this computer reaches the cloud through one.",
  show: true,
  actions: [
    ["Sign in again", REAUTHENTICATE_ACTION],
    ["Proxy settings", PROXY_OPTIONS_ACTION],
    ["Contact support", "https://support.example.com/account"],
  ],
};

class GalleryLog extends Model {
  lines: string[] = [];
  add(line: string) {
    this.lines = [...this.lines, line];
    this.notify();
  }
}

class GalleryDetails extends MyDeviceDetailsModel {
  constructor(engine: AppEngine) {
    super(engine);
    this.catchphraseText = "Nepal Sonata quarter. Salad Harvard Fiesta.";
    this.signatureText = "7d-2c-91-e8-04-5a-bb-13";
  }
}

function galleryModels(view: AccountGalleryView) {
  const native = new FakeMessenger();
  const engine = new AppEngine({ messenger: native, log: () => {} });
  const log = new GalleryLog();
  const peer = new FakeHostedAccount(native, [USER], (r) => log.add(r));
  if (view === "issue") peer.issue = ISSUE;
  const models = {
    signIn: new SignInModel(engine),
    overlay: new AccountOverlayViewModel(),
    portal: new PortalModel(engine),
    nav: new AppNavigationViewModel(),
    outbound: new OutboundSettingsModel(engine),
    details: new GalleryDetails(engine),
  };
  return { peer, log, models };
}

export function AccountGallery({ view }: { view: AccountGalleryView }) {
  const theme = useTheme();
  const [{ peer, log, models }] = useState(() => galleryModels(view));
  useModel(log);
  const nav = useModel(models.nav);
  const signIn = useModel(models.signIn);
  // The card opens once the account is in, as under a resting pointer.
  useEffect(() => {
    void peer.signInAs(USER).then(() => models.overlay.setShowOverlay(true));
  }, [peer, models]);
  return (
    <ModelProviders
      models={[
        listening(SignInModel, models.signIn),
        listening(AccountOverlayViewModel, models.overlay),
        listening(PortalModel, models.portal),
        listening(AppNavigationViewModel, models.nav),
        listening(OutboundSettingsModel, models.outbound),
        listening(MyDeviceDetailsModel, models.details),
      ]}
    >
      <div
        data-key="accountGallery"
        style={{
          width: "100vw",
          height: "100vh",
          display: "flex",
          flexDirection: "column",
          background: theme.app.scheme.surface,
          color: theme.app.text.bodyMedium.color,
        }}
      >
        <header
          style={{
            position: "relative",
            height: 64,
            flex: "none",
            display: "flex",
            alignItems: "center",
            justifyContent: "flex-end",
            padding: "0 24px",
            borderBottom: `1px solid ${outline(theme)}`,
          }}
        >
          <SignInStatusControl />
        </header>
        <div
          style={{
            width: 320,
            padding: 24,
            display: "flex",
            flexDirection: "column",
            gap: 16,
          }}
        >
          <CreateAccountHintText />
          <IdentityCheck />
          <span data-key="accountGalleryPage" style={Typography.headlineSmall(theme)}>
            page {nav.currentPage} · {signIn.isSignedIn ? "signed in" : "signed out"} · form{" "}
            {signIn.signInMode}
          </span>
          <span data-key="accountGalleryLog" style={Typography.headlineSmall(theme)}>
            {log.lines.join(" | ") || "\u00a0"}
          </span>
        </div>
      </div>
    </ModelProviders>
  );
}
