import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent } from "@testing-library/react";
import { NULL, Value, type ChannelValue } from "../../engine/channel_value";
import { encodeSuccessReply } from "../../engine/channel_codec";
import { ConnectAppProviders } from "../../connect_app_providers";
import { OutboundSettingsChannels } from "../../model/channel_helper";
import { OutboundSettingsModel } from "../../settings/outbound_settings_model";
import { PARAMS } from "../../settings/outbound/tests/outbound_area";
import { FakeSettingsBridge } from "../../test_driver/fake_settings_bridge";
import {
  FakeHostedAccount,
  type FakeAccountUser,
  type FakeFactor,
} from "../../test_driver/fake_hosted_account";
import { isHiddenText } from "../../test_driver/widget_state_inspector";
import { settle, signedIn, startMainWindow, stopMainWindows } from "../../tests/main_window";
import { isEmailAddress } from "../sign_in_dialog";
import { SIGN_IN_CB_CHANNEL, SIGN_IN_CHANNEL, SignInModel } from "../sign_in_model";

afterEach(() => {
  stopMainWindows();
  cleanup();
});

const TOTP: FakeFactor = { type: "TOTP", id: "f-totp", code: "123456" };
const BACKUP: FakeFactor = {
  type: "BACKUP_CODES",
  id: "f-backup",
  backupDigits: 8,
  code: "87654321",
};
const DEVICE: FakeFactor = { type: "DEVICE_AUTH", id: "f-device", code: "" };

const user = (email: string, factors?: FakeFactor[]): FakeAccountUser => ({
  email,
  password: "pa55-Zq7",
  firstName: "Ada",
  lastName: "Lovelace",
  factors,
});

const USERS = [
  user("ada@example.com"),
  user("totp@example.com", [TOTP]),
  user("backup@example.com", [BACKUP]),
  user("undigited@example.com", [{ ...BACKUP, backupDigits: undefined }]),
  user("both@example.com", [TOTP, BACKUP]),
  user("device@example.com", [TOTP, DEVICE]),
];

// The main window with nobody signed in and its sign-in dialog open from the
// app bar's "Sign in". `peer` false: nothing answers the requests.
async function dialogWindow(peer = true) {
  const w = await startMainWindow({ prefs: { showOnboarding: false, showAllTips: false } });
  const account = peer ? new FakeHostedAccount(w.native, USERS) : null;
  if (!peer) w.native.answerAny(SIGN_IN_CB_CHANNEL, () => encodeSuccessReply(NULL));
  await w.click("signInPopUpButton");
  const models = ConnectAppProviders.ensureInitialized(w.started.engine).models;
  const field = (k: string) => w.key(k + "TextField") as HTMLInputElement;
  const type = async (k: string, text: string) => {
    await act(async () => {
      fireEvent.change(field(k), { target: { value: text } });
    });
  };
  const enter = async (k: string) => {
    await act(async () => {
      fireEvent.keyDown(field(k), { key: "Enter" });
    });
    await account?.settled();
    await settle();
  };
  const calls = () => w.sent(SIGN_IN_CB_CHANNEL);
  const text = (k: string) => w.key(k)?.textContent ?? null;
  const signIn = async (email: string, password = "pa55-Zq7") => {
    await type("signInUserName", email);
    await type("signInPassword", password);
    await enter("signInPassword");
  };
  return {
    ...w,
    account,
    model: models.get(SignInModel),
    outbound: models.get(OutboundSettingsModel),
    field,
    type,
    enter,
    calls,
    text,
    signIn,
  };
}

describe("the sign-in dialog", () => {
  it("signs in with e-mail and password from the app bar's Sign in and closes", async () => {
    const w = await dialogWindow();
    expect(w.key("signInEmailPwdCard")).not.toBeNull();
    expect(w.text("signInPageTitle")).toBe("Sign into your Tessaly account");
    // The focus starts in the e-mail field.
    expect(document.activeElement).toBe(w.field("signInUserName"));
    await w.signIn("ada@example.com");
    expect(w.calls()).toEqual([
      ["beginSignIn", Value.list([Value.string("ada@example.com"), Value.string("pa55-Zq7")])],
    ]);
    expect(w.key("signInDialog")).toBeNull();
    expect(w.key("signedInIcon")).not.toBeNull();
    expect(w.model.password).toBe("");
  });

  it("refuses invalid fields on submit: each shows its message, the last takes the focus", async () => {
    const w = await dialogWindow();
    // Nothing is checked before a submit.
    await w.type("signInUserName", "ada");
    expect(w.key("signInUserNameError")).toBeNull();
    await w.enter("signInUserName");
    expect(w.text("signInUserNameError")).toBe("Enter an email address such as name@example.com");
    expect(w.text("signInPasswordError")).toBe("Password required");
    expect(document.activeElement).toBe(w.field("signInPassword"));
    await w.type("signInPassword", "secret");
    await w.enter("signInPassword");
    expect(w.key("signInPasswordError")).toBeNull();
    expect(document.activeElement).toBe(w.field("signInUserName"));
    expect(w.calls()).toEqual([]);
  });

  it.each([
    ["ada@example.com", true],
    ["a.b+c@mail.example.org", true],
    ["ada", false],
    ["ada@example", false],
    ["ada @example.com", false],
    ["@example.com", false],
    ["ada@example..com", false],
  ])("takes %s as an e-mail address: %s", (text, valid) => {
    expect(isEmailAddress(text)).toBe(valid);
  });

  it("shows the cloud's error as text and empties the password", async () => {
    const w = await dialogWindow(false);
    await w.signIn("ada@example.com");
    const markup = "<b>Incorrect</b> email or password";
    await w.call(
      SIGN_IN_CHANNEL,
      "signInFailed",
      Value.map([[Value.string("error"), Value.string(markup)]]),
    );
    expect(w.text("signInErrorMsg")).toBe(markup);
    expect(w.key("signInErrorMsg")?.querySelector("b")).toBeNull();
    expect(w.field("signInPassword").value).toBe("");
    expect(w.field("signInUserName").value).toBe("ada@example.com");
    // A time-out says so on the sign-in page.
    await w.signIn("ada@example.com");
    await w.call(SIGN_IN_CHANNEL, "signInTimedOut");
    expect(w.text("signInErrorMsg")).toBe(
      "Authentication timed out, please enter your password again.",
    );
  });

  it("ignores a second submit while the first is under way", async () => {
    const w = await dialogWindow(false);
    await w.signIn("ada@example.com");
    const button = w.key("signInContinueButton") as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.textContent).toBe("");
    await w.type("signInPassword", "again");
    await w.enter("signInPassword");
    await act(async () => {
      fireEvent.click(button);
    });
    expect(w.calls()).toHaveLength(1);
    // Nor is the empty form's message shown for it.
    expect(w.key("signInPasswordError")).toBeNull();
  });

  it("shows the password on the eye, yet the test link never reads it", async () => {
    const w = await dialogWindow();
    await w.type("signInPassword", "pa55");
    expect(w.field("signInPassword").type).toBe("password");
    await w.click("signInPasswordVisibility");
    expect(w.field("signInPassword").type).toBe("text");
    expect(isHiddenText(w.field("signInPassword"))).toBe(true);
  });

  it("Escape leaves the sign-in: the dialog goes, the form is reset, the attempt ends", async () => {
    const w = await dialogWindow();
    await w.type("signInUserName", "ada@example.com");
    await w.leaveSignIn();
    expect(w.key("signInDialog")).toBeNull();
    expect(w.model.signInMode).toBe("none");
    expect(w.model.email).toBe("");
    expect(w.calls()).toEqual(["cancelSignIn"]);
    // Sign in opens it afresh.
    await w.click("signInPopUpButton");
    expect(w.field("signInUserName").value).toBe("");
  });
});

describe("the second factor", () => {
  const codeCases: [string, string, boolean][] = [
    ["totp@example.com", "12345", false],
    ["totp@example.com", "1234567", false],
    ["totp@example.com", "123456", true],
    ["backup@example.com", "8765432", false],
    ["backup@example.com", "876543210", false],
    ["backup@example.com", "87654321", true],
    // Without a length no backup code fits.
    ["undigited@example.com", "87654321", false],
    ["undigited@example.com", "123456", false],
  ];
  it.each(codeCases)("%s with the code %s: accepted %s", async (email, code, accepted) => {
    const w = await dialogWindow();
    await w.signIn(email);
    expect(w.key("signInEmailPwdCard")?.parentElement?.dataset.page).toBe("chooseFactor");
    expect(document.activeElement).toBe(w.field("signInCodeInput"));
    await w.type("signInCodeInput", code);
    await w.enter("signInCodeInput");
    const factorCalls = w.calls().filter((c) => c[0] === "continueSignInFactor");
    if (accepted) {
      const id = email.startsWith("totp") ? "f-totp" : "f-backup";
      expect(factorCalls).toEqual([
        ["continueSignInFactor", Value.list([Value.string(id), Value.string(code)])],
      ]);
      expect(w.key("signInDialog")).toBeNull();
      expect(w.model.code).toBe("");
    } else {
      expect(factorCalls).toEqual([]);
      expect(w.text("signInCodeInputError")).toBe("Please enter a code");
    }
  });

  it("shows the code's message as soon as the user types; letters never appear", async () => {
    const w = await dialogWindow();
    await w.signIn("totp@example.com");
    expect(w.key("signInCodeInputError")).toBeNull();
    await w.type("signInCodeInput", "12ab3");
    expect(w.field("signInCodeInput").value).toBe("123");
    expect(w.text("signInCodeInputError")).toBe("Please enter a code");
    expect(isHiddenText(w.field("signInCodeInput"))).toBe(true);
  });

  it("offers each factor; the chosen row decides the code's length and the factor", async () => {
    const w = await dialogWindow();
    await w.signIn("both@example.com");
    const texts = ["signInFactor_totp", "signInFactor_backup"].map((k) => w.text(k));
    expect(texts).toEqual(["Use a TOTP code from Authy or similar", "Use one of my backup codes"]);
    await w.click("signInFactor_backup");
    await w.type("signInCodeInput", "123456");
    await w.enter("signInCodeInput");
    expect(w.text("signInCodeInputError")).toBe("Please enter a code");
    await w.type("signInCodeInput", "87654321");
    await w.click("signInContinueButton");
    await w.account?.settled();
    await settle();
    expect(w.calls().at(-1)).toEqual([
      "continueSignInFactor",
      Value.list([Value.string("f-backup"), Value.string("87654321")]),
    ]);
    expect(w.key("signedInIcon")).not.toBeNull();
  });

  it("shows the device page when a device approval is among the factors", async () => {
    const w = await dialogWindow();
    await w.signIn("device@example.com");
    expect(w.key("signInDevicePage")).not.toBeNull();
    expect(w.page.getByText("Please verify this device")).toBeTruthy();
    expect(w.key("signInCodeInputTextField")).toBeNull();
    await w.click("signInResendMessage");
    expect(w.account?.requests.at(-1)).toBe("resendDeviceAuth");
  });

  it("ignores a second code while the first is under way", async () => {
    const w = await dialogWindow(false);
    await w.signIn("totp@example.com");
    const factors: ChannelValue = Value.map([
      [
        Value.string("factors"),
        Value.list([
          Value.map([
            [Value.string("type"), Value.string("TOTP")],
            [Value.string("id"), Value.string("f-totp")],
          ]),
        ]),
      ],
    ]);
    await w.call(SIGN_IN_CHANNEL, "signInSecondFactorsRequired", factors);
    await w.type("signInCodeInput", "123456");
    await w.enter("signInCodeInput");
    await w.type("signInCodeInput", "123456");
    await w.enter("signInCodeInput");
    expect(w.calls().filter((c) => c[0] === "continueSignInFactor")).toHaveLength(1);
  });
});

describe("single sign-on", () => {
  it("keeps the OIDC identifier across a switch and sends only the visible field", async () => {
    const w = await dialogWindow(false);
    await w.click("signInWithSso");
    expect(w.key("signInSsoCard")).not.toBeNull();
    expect(document.activeElement).toBe(w.field("signInSsoEmail"));
    await w.click("signInSsoUseOidc");
    expect(document.activeElement).toBe(w.field("signInSsoOidc"));
    await w.enter("signInSsoOidc");
    expect(w.text("signInSsoOidcError")).toBe("Cannot be empty");
    await w.type("signInSsoOidc", "acme-corp");
    await w.click("signInSsoUseEmail");
    expect(w.key("signInSsoOidcTextField")).toBeNull();
    await w.type("signInSsoEmail", "ada@acme.example");
    await w.click("signInSsoUseOidc");
    expect(w.field("signInSsoOidc").value).toBe("acme-corp");
    await w.enter("signInSsoOidc");
    expect(w.calls()).toEqual([
      ["beginSignInSso", Value.list([Value.string("acme-corp"), Value.bool(false)])],
    ]);
    // A second submit while it is under way is ignored.
    await w.enter("signInSsoOidc");
    expect(w.calls()).toHaveLength(1);
  });

  it("sends the SSO e-mail address with ssoUseEmail true, and goes back to the password form", async () => {
    const w = await dialogWindow(false);
    await w.click("signInWithSso");
    await w.type("signInSsoEmail", "ada");
    await w.enter("signInSsoEmail");
    expect(w.text("signInSsoEmailError")).toBe("Enter an email address such as name@example.com");
    await w.type("signInSsoEmail", "ada@acme.example");
    await w.enter("signInSsoEmail");
    expect(w.calls()).toEqual([
      ["beginSignInSso", Value.list([Value.string("ada@acme.example"), Value.bool(true)])],
    ]);
    await w.call(
      SIGN_IN_CHANNEL,
      "signInFailed",
      Value.map([[Value.string("error"), Value.string("No identity provider")]]),
    );
    expect(w.text("signInErrorMsg")).toBe("No identity provider");
    await w.click("signInSsoGoBack");
    expect(w.key("signInEmailPwdCard")).not.toBeNull();
    expect(document.activeElement).toBe(w.field("signInUserName"));
  });
});

describe("the proxy page", () => {
  it("shows the outbound proxy settings; Back returns to empty sign-in fields", async () => {
    const w = await dialogWindow();
    new FakeSettingsBridge(w.native, OutboundSettingsChannels, PARAMS);
    await w.type("signInUserName", "ada@example.com");
    await w.type("signInPassword", "pa55-Zq7");
    await w.click("signInProxyButton");
    expect(w.outbound.currentCategory).toBe("outProxy");
    expect(w.key("proxyPage")).not.toBeNull();
    expect(w.key("proxySystem")?.querySelector("input")?.checked).toBe(true);
    await w.click("signInProxyBack");
    expect(w.key("proxyPage")).toBeNull();
    expect(w.field("signInUserName").value).toBe("");
    expect(w.field("signInPassword").value).toBe("");
    expect(w.model.signInMode).toBe("emailPwd");
  });

  it("a native side without the proxy parameters shows an empty page, and Back still works", async () => {
    const w = await dialogWindow();
    await w.click("signInProxyButton");
    expect(w.key("settingsPageMissingParams")).not.toBeNull();
    await w.click("signInProxyBack");
    expect(w.key("signInUserNameTextField")).not.toBeNull();
  });

  it("forgot password and the create-account line go to the native side", async () => {
    const w = await dialogWindow();
    await w.click("signInForgotPassword");
    await w.click("signInCreateAccountLink");
    expect(w.account?.requests).toEqual(["forgotPassword", "signUp"]);
  });
});

describe("a link that would sign the account out", () => {
  it.each([
    ["dialogYesButton", true],
    ["dialogNoButton", false],
  ])("asks in a question; %s answers %s", async (button, yes) => {
    const w = await startMainWindow({
      prefs: { showOnboarding: false, showAllTips: false },
      before: [signedIn()],
    });
    let reply: Awaited<ReturnType<typeof w.native.call>> | null = null;
    await act(async () => {
      void w.native
        .call(SIGN_IN_CHANNEL, "askSignOutForLink", Value.string("<b>host</b>::5901"))
        .then((r) => (reply = r));
    });
    await settle();
    const dialog = w.key("messageDialog");
    expect(dialog?.textContent).toContain(
      "A link asks to connect to <b>host</b>::5901 once you have signed in again. " +
        "Sign out of your Tessaly account now?",
    );
    // The server's name is text, never markup.
    expect(dialog?.querySelector("b")).toBeNull();
    expect(reply).toBeNull();
    await w.click(button);
    expect(reply).toEqual({ kind: "success", value: Value.bool(yes) });
    expect(w.key("messageDialog")).toBeNull();
    // The page only answers: the native side signs out.
    expect(w.sent(SIGN_IN_CB_CHANNEL)).toEqual([]);
  });
});
