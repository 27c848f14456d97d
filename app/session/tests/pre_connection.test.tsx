import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { NULL, Value, type ChannelValue } from "../../engine/channel_value";
import { FakeMessenger } from "../../engine/fake_messenger";
import { MessageBus, MessageBusMessage } from "../../model/message_bus";
import { ok } from "../../tests/fake_native";
import { URL_OPENER_CHANNEL, UrlLauncher } from "../../utils/url_launcher";
import { renderThemed } from "../../widget/tests/render_with_theme";
import {
  FORGOT_PASSWORD_URL,
  AUTH_USER_PASSWD_CB_CHANNEL,
  AUTH_USER_PASSWD_CHANNEL,
  IdStatus,
  PreConnectionScreen,
  PreConnectionViewModel,
  SECURITY_VERIFY_CHANNEL,
} from "../pre_connection_view_model";
import { ThemeProvider } from "../../theme/theme_provider";
import { appLocalizationsEn } from "../../l10n/app_localizations_en";
import {
  PreConnectionWindow,
  idStatusBanner,
  preConnectionContent,
} from "../pre_connection_window";

const s = Value.string;

function serverMap(fields: Record<string, string | boolean | null>): ChannelValue {
  const value = (v: string | boolean | null) =>
    v === null ? NULL : typeof v === "boolean" ? Value.bool(v) : s(v);
  return Value.map(Object.entries(fields).map(([k, v]) => [s(k), value(v)]));
}

function setup() {
  const native = new FakeMessenger();
  const bus = new MessageBus();
  let posted = 0;
  bus.subscribeCallback(MessageBusMessage.ShowPreConnectionDialogMessage, () => posted++);
  const logged: unknown[][] = [];
  const urls = new UrlLauncher(native);
  const model = new PreConnectionViewModel(
    bus,
    native,
    (url) => urls.open(url),
    (...a) => logged.push(a),
  );
  return { native, model, posted: () => posted, logged };
}

const sentArgs = (native: FakeMessenger, channel: string) =>
  native.sentOn(channel).map((c) => [c.method, c.args]);

describe("PreConnectionViewModel: user name and password", () => {
  it.each([
    ["no user name asked", { serverName: "Office" }, "", "pw", true],
    ["an empty user name asked", { serverName: "Office", user: "" }, "", "pw", false],
    ["a pre-filled user name", { serverName: "Office", user: "alice" }, null, "pw", true],
    ["no password", { serverName: "Office" }, null, "", false],
  ])("%s: Continue enabled as it should be", async (_name, fields, user, pw, enabled) => {
    const { native, model, posted } = setup();
    await native.call(AUTH_USER_PASSWD_CHANNEL, "showAuthDialog", serverMap(fields));
    expect(model.currentScreen).toBe(PreConnectionScreen.userPasswordAuth);
    expect(posted()).toBe(1);
    if (user !== null) model.updateUsername(user);
    model.updatePassword(pw);
    expect(model.continueEnabled).toBe(enabled);
  });

  it("sends user name, password and remember flag once, then keeps no secret", async () => {
    const { native, model } = setup();
    await native.call(AUTH_USER_PASSWD_CHANNEL, "showAuthDialog", serverMap({ user: "alice" }));
    model.updatePassword("secret");
    model.setRememberPasswd(true);
    model.authenticateWithCredentials();
    expect(sentArgs(native, AUTH_USER_PASSWD_CB_CHANNEL)).toEqual([
      ["userPswdEntered", Value.list([s("alice"), s("secret"), Value.bool(true)])],
    ]);
    expect(model.password).toBe("");
    expect(model.username).toBe("");
    expect(model.continueEnabled).toBe(false);
    expect(model.currentScreen).toBe(PreConnectionScreen.loading);
    // A second prompt starts empty: Continue cannot resend the old password.
    await native.call(AUTH_USER_PASSWD_CHANNEL, "showAuthDialog", serverMap({ user: "bob" }));
    expect(model.username).toBe("bob");
    expect(model.continueEnabled).toBe(false);
    model.authenticateWithCredentials();
    expect(native.sentOn(AUTH_USER_PASSWD_CB_CHANNEL)).toHaveLength(1);
  });

  it.each([
    ["offered", { offerRemember: true }, true, true],
    ["not offered", { offerRemember: false }, false, false],
    ["not said", {}, true, true],
  ])("remember password %s", async (_name, offer, shownBox, sent) => {
    const { native, model } = setup();
    await native.call(AUTH_USER_PASSWD_CHANNEL, "showAuthDialog", serverMap(offer));
    expect(model.offerRemember).toBe(shownBox);
    model.setRememberPasswd(true);
    model.updatePassword("pw");
    model.authenticateWithCredentials();
    expect(sentArgs(native, AUTH_USER_PASSWD_CB_CHANNEL)).toEqual([
      ["userPswdEntered", Value.list([s(""), s("pw"), Value.bool(sent)])],
    ]);
  });

  it("Forgot password opens the help-centre page, or says it could not", async () => {
    const { native, model } = setup();
    native.answerAny(URL_OPENER_CHANNEL, () => ok(Value.bool(true)));
    await model.launchForgotPasswordWebPage();
    expect(sentArgs(native, URL_OPENER_CHANNEL)).toEqual([
      ["open", Value.map([[s("url"), s(FORGOT_PASSWORD_URL)]])],
    ]);
    native.answerAny(URL_OPENER_CHANNEL, () => ok(Value.bool(false)));
    await expect(model.launchForgotPasswordWebPage()).rejects.toThrow(
      `Could not launch ${FORGOT_PASSWORD_URL}`,
    );
  });

  it("Cancel sends closeSession and no credentials", async () => {
    const { native, model } = setup();
    await native.call(AUTH_USER_PASSWD_CHANNEL, "showAuthDialog", serverMap({}));
    model.updatePassword("typed");
    model.closeSession();
    expect(sentArgs(native, AUTH_USER_PASSWD_CB_CHANNEL)).toEqual([["closeSession", NULL]]);
    expect(model.password).toBe("");
  });

  it("a bad showAuthDialog argument fails and leaves the model alone", async () => {
    const { native, model } = setup();
    const reply = await native.call(AUTH_USER_PASSWD_CHANNEL, "showAuthDialog", s("x"));
    expect(reply.kind).toBe("error");
    expect(model.serverInfo).toBeUndefined();
    expect(model.currentScreen).toBe(PreConnectionScreen.loading);
  });

  it("a failed send is logged without the secret", async () => {
    const { native, model, logged } = setup();
    native.answer(AUTH_USER_PASSWD_CB_CHANNEL, "userPswdEntered", () => new Uint8Array([1, 0]));
    await native.call(AUTH_USER_PASSWD_CHANNEL, "showAuthDialog", serverMap({}));
    model.updatePassword("hunter2");
    model.authenticateWithCredentials();
    await new Promise((r) => setTimeout(r, 0));
    expect(JSON.stringify(logged.map((l) => l.map(String)))).not.toContain("hunter2");
  });
});

describe("PreConnectionViewModel: identity questions", () => {
  async function ask(native: FakeMessenger, id: number, unencrypted = false) {
    await native.call(
      SECURITY_VERIFY_CHANNEL,
      "setServerData",
      serverMap({ serverName: "Office", signature: "aa-bb", catchphrase: null }),
    );
    await native.call(SECURITY_VERIFY_CHANNEL, "identityCheck", Value.int32(id));
    if (unencrypted)
      await native.call(SECURITY_VERIFY_CHANNEL, "unencryptedConnection", Value.bool(true));
    await native.call(SECURITY_VERIFY_CHANNEL, "showPreconnectionWindowPrompt", Value.bool(true));
  }

  it("every question gets its answer, once", async () => {
    const { native, model, posted } = setup();
    await ask(native, IdStatus.idNew);
    expect(model.currentScreen).toBe(PreConnectionScreen.identityCheck);
    expect(posted()).toBe(1);
    model.processSecurityResult();
    model.processSecurityResult();
    await ask(native, IdStatus.idChanged);
    model.processSecurityResult();
    expect(sentArgs(native, SECURITY_VERIFY_CHANNEL)).toEqual([
      ["securityResult", Value.list([Value.bool(false), Value.bool(false)])],
      ["securityResult", Value.list([Value.bool(false), Value.bool(false)])],
    ]);
  });

  it("a pre-shared identity passes on the do-not-warn choice", async () => {
    const { native, model } = setup();
    await ask(native, IdStatus.idPreShared);
    model.setdoNotWarnPresharedIdFlag(true);
    model.processSecurityResult();
    expect(sentArgs(native, SECURITY_VERIFY_CHANNEL)).toEqual([
      ["securityResult", Value.list([Value.bool(false), Value.bool(true)])],
    ]);
  });

  it.each([Value.int32(7), Value.int32(-1), s("1")])(
    "identityCheck %j fails and changes nothing",
    async (arg) => {
      const { native, model } = setup();
      expect((await native.call(SECURITY_VERIFY_CHANNEL, "identityCheck", arg)).kind).toBe("error");
      expect(model.idStatus).toBeUndefined();
    },
  );

  it.each([
    [IdStatus.idNew, false, "identity"],
    [IdStatus.idOk, true, "reject"],
    [IdStatus.idArd, false, "reject"],
    [IdStatus.idMissing, false, "identity"],
  ])("status %d, unencrypted %s: the %s screen", async (id, unencrypted, screen) => {
    const { native, model } = setup();
    await ask(native, id, unencrypted);
    expect(preConnectionContent(model)).toBe(screen);
  });
});

describe("identity banners", () => {
  it.each([
    [IdStatus.idNew, false, "#FEF6D9", "#8F6E00"],
    [IdStatus.idNew, true, "rgba(255, 200, 0, 0.15)", "#F0D064"],
    [IdStatus.idPreShared, false, "#DAF6E7", "#157A47"],
    [IdStatus.idPreShared, true, "rgba(21, 122, 71, 0.2)", "#157A47"],
    [IdStatus.idChanged, true, "#CD212B", "#FFFFFF"],
  ])("status %d, dark %s: %s on %s", (status, dark, background, text) => {
    const theme = dark ? ThemeProvider.darkTheme() : ThemeProvider.lightTheme();
    const banner = idStatusBanner(status, appLocalizationsEn, theme);
    expect([banner.background.toUpperCase(), banner.text]).toEqual([
      background.toUpperCase(),
      text,
    ]);
  });
});

describe("PreConnectionWindow", () => {
  // Unmounted, not only emptied: a mounted dialog's transition timers
  // would otherwise fire after the file's window is gone.
  afterEach(cleanup);

  const q = (key: string) => document.querySelector(`[data-key="${key}"]`) as HTMLElement | null;

  async function shown(setupModel: (m: PreConnectionViewModel, n: FakeMessenger) => Promise<void>) {
    const t = setup();
    await setupModel(t.model, t.native);
    const sizes: number[][] = [];
    let open = true;
    await act(async () => {
      renderThemed(
        <PreConnectionWindow
          model={t.model}
          open
          onClose={() => (open = false)}
          setMinimumSize={(w, h) => sizes.push([w, h])}
        />,
      );
    });
    return { ...t, sizes, isOpen: () => open };
  }

  it("types a password and continues with it; the field starts empty next time", async () => {
    const t = await shown(async (_m, n) => {
      await n.call(AUTH_USER_PASSWD_CHANNEL, "showAuthDialog", serverMap({ serverName: "Office" }));
    });
    expect(q("authScreenUserNameInputFieldTextField")).toBeNull();
    const field = q("authScreenPasswordInputFieldTextField") as HTMLInputElement;
    expect(field.type).toBe("password");
    await act(async () => fireEvent.change(field, { target: { value: "secret" } }));
    await act(async () => fireEvent.click(q("authScreenContinueButton")!));
    expect(sentArgs(t.native, AUTH_USER_PASSWD_CB_CHANNEL)).toEqual([
      ["userPswdEntered", Value.list([s(""), s("secret"), Value.bool(false)])],
    ]);
    expect(t.sizes).toEqual([[0, 0]]);
    expect(t.isOpen()).toBe(false);
    await act(async () => {
      await t.native.call(AUTH_USER_PASSWD_CHANNEL, "showAuthDialog", serverMap({}));
    });
    expect((q("authScreenPasswordInputFieldTextField") as HTMLInputElement).value).toBe("");
    expect(q("authScreenContinueButton")!.hasAttribute("disabled")).toBe(true);
  });

  it("asked again after a refusal: the server's reason and the user name typed before", async () => {
    const t = await shown(async (_m, n) => {
      await n.call(AUTH_USER_PASSWD_CHANNEL, "showAuthDialog", serverMap({ user: "" }));
    });
    expect(q("authScreenFailure")).toBeNull();
    await act(async () => {
      await t.native.call(
        AUTH_USER_PASSWD_CHANNEL,
        "showAuthDialog",
        serverMap({ user: "alice", failure: "Authentication failure" }),
      );
    });
    expect(q("authScreenFailure")!.textContent).toBe("Authentication failure");
    const user = q("authScreenUserNameInputFieldTextField") as HTMLInputElement;
    expect(user.value).toBe("alice");
    expect((q("authScreenPasswordInputFieldTextField") as HTMLInputElement).value).toBe("");
    // A later prompt that was not refused says nothing of the earlier one.
    await act(async () => {
      await t.native.call(AUTH_USER_PASSWD_CHANNEL, "showAuthDialog", serverMap({ user: "" }));
    });
    expect(q("authScreenFailure")).toBeNull();
  });

  it("shows the remember box only when offered; Forgot password opens the page", async () => {
    for (const offer of [true, false]) {
      const t = await shown(async (_m, n) => {
        await n.call(
          AUTH_USER_PASSWD_CHANNEL,
          "showAuthDialog",
          serverMap({ offerRemember: offer }),
        );
      });
      expect(q("authScreenRememberPasswordCheckbox") !== null).toBe(offer);
      expect(screen.queryByText("Remember password") !== null).toBe(offer);
      t.native.answerAny(URL_OPENER_CHANNEL, () => ok(Value.bool(true)));
      await act(async () => fireEvent.click(q("authScreenForgotPassword")!));
      expect(t.native.sentOn(URL_OPENER_CHANNEL).map((c) => c.method)).toEqual(["open"]);
      expect(t.isOpen()).toBe(true);
      cleanup();
    }
  });

  it("Enter with an empty password does nothing", async () => {
    const t = await shown(async (_m, n) => {
      await n.call(AUTH_USER_PASSWD_CHANNEL, "showAuthDialog", serverMap({}));
    });
    const field = q("authScreenPasswordInputFieldTextField")!;
    await act(async () => fireEvent.keyDown(field, { key: "Enter" }));
    expect(t.native.sentOn(AUTH_USER_PASSWD_CB_CHANNEL)).toHaveLength(0);
    expect(t.isOpen()).toBe(true);
  });

  it("the duplicate identity says so", async () => {
    await shown(async (_m, n) => {
      await n.call(SECURITY_VERIFY_CHANNEL, "setServerData", serverMap({ serverName: "Office" }));
      await n.call(SECURITY_VERIFY_CHANNEL, "identityCheck", Value.int32(2));
      await n.call(SECURITY_VERIFY_CHANNEL, "showPreconnectionWindowPrompt", Value.bool(true));
    });
    expect(screen.getByText("Duplicate device identity")).toBeTruthy();
    expect(screen.queryByText(/has no record of connecting/)).toBeNull();
    expect(screen.getByText(/same identity as another device/)).toBeTruthy();
    expect(screen.getByText("Unknown catchphrase")).toBeTruthy();
    expect(q("copyCatchphrase")).toBeNull();
  });

  it("the unencrypted warning only refuses", async () => {
    const t = await shown(async (_m, n) => {
      await n.call(SECURITY_VERIFY_CHANNEL, "identityCheck", Value.int32(0));
      await n.call(SECURITY_VERIFY_CHANNEL, "unencryptedConnection", Value.bool(true));
      await n.call(SECURITY_VERIFY_CHANNEL, "showPreconnectionWindowPrompt", Value.bool(true));
    });
    expect(q("rejectDialog")).not.toBeNull();
    expect(screen.getByText("Unencrypted connection")).toBeTruthy();
    expect(q("authScreenContinueButton")).toBeNull();
    await act(async () => fireEvent.click(q("authScreenCloseButton")!));
    expect(sentArgs(t.native, SECURITY_VERIFY_CHANNEL)).toEqual([["closeSession", NULL]]);
  });

  // Escape in every dialog of the window: the answer of its Cancel, or of
  // the OK that is a refusal's only way out; never a hidden dialog with the
  // connection still waiting for an answer.
  it.each([
    ["the password prompt", "userPasswordAuthDialog", null, false, AUTH_USER_PASSWD_CB_CHANNEL],
    ["a new identity", "identityDialog", IdStatus.idNew, false, SECURITY_VERIFY_CHANNEL],
    ["a changed identity", "identityDialog", IdStatus.idChanged, false, SECURITY_VERIFY_CHANNEL],
    ["a missing identity", "identityDialog", IdStatus.idMissing, false, SECURITY_VERIFY_CHANNEL],
    [
      "a pre-shared identity",
      "identityDialog",
      IdStatus.idPreShared,
      false,
      SECURITY_VERIFY_CHANNEL,
    ],
    ["an unencrypted connection", "rejectDialog", IdStatus.idOk, true, SECURITY_VERIFY_CHANNEL],
    ["Apple Screen Sharing", "rejectDialog", IdStatus.idArd, false, SECURITY_VERIFY_CHANNEL],
  ])("Escape in %s cancels the connection", async (_name, dialog, id, unencrypted, channel) => {
    const t = await shown(async (_m, n) => {
      if (id === null) {
        await n.call(AUTH_USER_PASSWD_CHANNEL, "showAuthDialog", serverMap({ user: "" }));
        return;
      }
      await n.call(SECURITY_VERIFY_CHANNEL, "setServerData", serverMap({ serverName: "Office" }));
      await n.call(SECURITY_VERIFY_CHANNEL, "identityCheck", Value.int32(id));
      if (unencrypted)
        await n.call(SECURITY_VERIFY_CHANNEL, "unencryptedConnection", Value.bool(true));
      await n.call(SECURITY_VERIFY_CHANNEL, "showPreconnectionWindowPrompt", Value.bool(true));
    });
    expect(q(dialog)).not.toBeNull();
    const target = (document.activeElement as HTMLElement | null) ?? q(dialog)!;
    await act(async () => fireEvent.keyDown(target, { key: "Escape" }));
    expect(sentArgs(t.native, channel)).toEqual([["closeSession", NULL]]);
    // Like Cancel, it waits for the connection to end.
    expect(t.isOpen()).toBe(true);
    expect(q(dialog)).not.toBeNull();
  });

  // Enter is Next step where going on is what the dialog asks (a device seen
  // the first time, one the cloud vouches for); a changed or missing
  // identity takes no key as a yes.
  it.each([
    [IdStatus.idNew, true],
    [IdStatus.idPreShared, true],
    [IdStatus.idChanged, false],
    [IdStatus.idMatchesAnotherServer, false],
    [IdStatus.idMissing, false],
  ])("Enter in the identity question of status %i goes on: %s", async (id, goesOn) => {
    const t = await shown(async (_m, n) => {
      await n.call(SECURITY_VERIFY_CHANNEL, "setServerData", serverMap({ serverName: "Office" }));
      await n.call(SECURITY_VERIFY_CHANNEL, "identityCheck", Value.int32(id));
      await n.call(SECURITY_VERIFY_CHANNEL, "showPreconnectionWindowPrompt", Value.bool(true));
    });
    const target = (document.activeElement as HTMLElement | null) ?? q("identityDialog")!;
    await act(async () => fireEvent.keyDown(target, { key: "Enter" }));
    expect(t.native.sentOn(SECURITY_VERIFY_CHANNEL).map((c) => c.method)).toEqual(
      goesOn ? ["securityResult"] : [],
    );
    expect(t.isOpen()).toBe(!goesOn);
  });

  it("a new identity: Next step answers and closes", async () => {
    const t = await shown(async (_m, n) => {
      await n.call(
        SECURITY_VERIFY_CHANNEL,
        "setServerData",
        serverMap({ serverName: "Office", signature: "aa-bb", catchphrase: "Happy cat. Sleeps." }),
      );
      await n.call(SECURITY_VERIFY_CHANNEL, "identityCheck", Value.int32(1));
      await n.call(SECURITY_VERIFY_CHANNEL, "showPreconnectionWindowPrompt", Value.bool(true));
    });
    expect(screen.getByText("Device not recognized")).toBeTruthy();
    expect(screen.getByText("Happy cat. Sleeps.")).toBeTruthy();
    expect(q("presharedNoWarnCheckbox")).toBeNull();
    await act(async () => fireEvent.click(q("authScreenContinueButton")!));
    expect(t.native.sentOn(SECURITY_VERIFY_CHANNEL).map((c) => c.method)).toEqual([
      "securityResult",
    ]);
    expect(t.isOpen()).toBe(false);
  });
});
