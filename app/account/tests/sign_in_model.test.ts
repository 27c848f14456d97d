import { describe, expect, it, vi } from "vitest";
import { AppEngine } from "../../app_engine";
import { NULL, Value, type ChannelValue } from "../../engine/channel_value";
import { FakeMessenger } from "../../engine/fake_messenger";
import { OutboundSettingsModel } from "../../settings/outbound_settings_model";
import { FakeHostedAccount, type FakeAccountUser } from "../../test_driver/fake_hosted_account";
import { fakeNative, flush, testEngine } from "../../tests/fake_native";
import {
  SIGN_IN_CB_CHANNEL,
  SIGN_IN_CHANNEL,
  SignInModel,
  getAccountInitials,
} from "../sign_in_model";

const s = Value.string;

const ADA: FakeAccountUser = {
  email: "ada@example.com",
  password: "pa55-Zq7",
  firstName: "Ada",
  lastName: "Lovelace",
};
const GRACE: FakeAccountUser = {
  email: "grace@example.com",
  password: "c0b0l-Q",
  firstName: "Grace",
  lastName: "Hopper",
  factors: [
    { type: "TOTP", id: "totp-1", code: "123456" },
    { type: "BACKUP_CODES", id: "backup-1", backupDigits: 10, code: "0123456789" },
  ],
};

function setUp(users: FakeAccountUser[] = [ADA, GRACE]) {
  const native = fakeNative();
  const engine = testEngine(native);
  const model = new SignInModel(engine);
  const peer = new FakeHostedAccount(native, users);
  let notified = 0;
  model.subscribe(() => notified++);
  const call = (method: string, args: ChannelValue = NULL) =>
    native.call(SIGN_IN_CHANNEL, method, args);
  return {
    native,
    engine,
    model,
    peer,
    call,
    notifications: () => notified,
    // Until the peer's turns have reached the model.
    settled: async () => {
      await flush();
      await peer.settled();
    },
  };
}

// The parts of the state the state table speaks of.
const snapshot = (m: SignInModel) => ({
  mode: m.signInMode,
  page: m.page,
  state: m.state,
  error: m.error,
  email: m.email,
  password: m.password,
  code: m.code,
});

const factorsArg = (...types: string[]) =>
  Value.map([
    [
      s("factors"),
      Value.list(
        types.map((t, i) =>
          Value.map([
            [s("type"), s(t)],
            [s("id"), s(`f${i}`)],
          ]),
        ),
      ),
    ],
  ]);

describe("SignInModel", () => {
  it("starts with no form, nobody signed in and nothing typed", () => {
    const { model } = setUp();
    expect(snapshot(model)).toEqual({
      mode: "none",
      page: "signIn",
      state: "idle",
      error: "",
      email: "",
      password: "",
      code: "",
    });
    expect(model.isSignedIn).toBe(false);
    expect(model.user).toBeNull();
    expect(model.ssoUseEmail).toBe(true);
    expect(model.signInDialogShown).toBe(false);
    expect(model.factors).toEqual([]);
    expect(model.popover.size).toBe(0);
  });

  it.each([
    ["start", (m: SignInModel) => m.start(), "emailPwd"],
    ["startEmailPwd", (m: SignInModel) => m.startEmailPwd(), "emailPwd"],
    ["startSso", (m: SignInModel) => m.startSso(), "ssoAuth"],
  ] as const)("%s opens its form afresh", async (_, op, mode) => {
    const { model, call } = setUp();
    model.start();
    model.email = "typed@example.com";
    model.password = "typed";
    model.code = "123";
    await call("signInFailed", Value.map([[s("error"), s("Bad")]]));
    op(model);
    expect(snapshot(model)).toEqual({
      mode,
      page: "signIn",
      state: "idle",
      error: "",
      email: "",
      password: "",
      code: "",
    });
  });

  it("signs in with the password and follows the account's whole turn", async () => {
    const { model, peer, native, settled } = setUp();
    model.start();
    peer.issue = { condition: "Proxy needed", show: true };
    model.beginSignIn(ADA.email, ADA.password);
    expect(model.state).toBe("processing");
    await settled();
    expect(native.sentOn(SIGN_IN_CB_CHANNEL)).toEqual([
      {
        channel: SIGN_IN_CB_CHANNEL,
        method: "beginSignIn",
        args: Value.list([s(ADA.email), s(ADA.password)]),
      },
    ]);
    expect(model.isSignedIn).toBe(true);
    expect(model.user).toEqual({ initials: "AL", name: "Ada Lovelace", email: ADA.email });
    expect(snapshot(model)).toMatchObject({ mode: "none", page: "signIn", state: "idle" });
    expect(model.showPopoverWarning).toBe(true);
    expect(model.popover.get("condition")).toEqual(s("Proxy needed"));
  });

  it("keeps no copy of the password once it is sent, and none after a refusal", async () => {
    const { model, settled } = setUp();
    model.start();
    model.email = ADA.email;
    model.password = "wrong";
    model.beginSignIn(model.email, model.password);
    expect(model.password).toBe("");
    await settled();
    expect(snapshot(model)).toMatchObject({
      mode: "emailPwd",
      state: "error",
      error: "Incorrect email or password",
      email: ADA.email,
      password: "",
    });
    expect(model.isSignedIn).toBe(false);
  });

  it("writes the password to no log, also when the native side fails the request", async () => {
    const native = new FakeMessenger();
    native.answerAny(SIGN_IN_CB_CHANNEL, () => Promise.reject(new Error("gone")));
    const logged: unknown[] = [];
    const record = (...args: unknown[]) => void logged.push(...args);
    const spies = (["error", "warn", "log", "info", "debug"] as const).map((m) =>
      vi.spyOn(console, m).mockImplementation(record),
    );
    try {
      const model = new SignInModel(
        new AppEngine({ messenger: native, log: record, pixelRatio: () => 1 }),
      );
      model.start();
      model.beginSignIn("ada@example.com", "pa55-Zq7-secret");
      await flush();
      await native.call(SIGN_IN_CHANNEL, "signInFailed", Value.list([]));
      expect(model.password).toBe("");
    } finally {
      spies.forEach((s) => s.mockRestore());
    }
    expect(JSON.stringify(logged, (_, v) => (v instanceof Error ? v.message : v))).not.toContain(
      "pa55-Zq7-secret",
    );
  });

  it("shows a time-out on the sign-in page and drops the password", async () => {
    const { model, peer, settled } = setUp();
    model.start();
    model.password = "typed";
    await peer.timeOut();
    await settled();
    expect(snapshot(model)).toMatchObject({
      page: "signIn",
      state: "error",
      error: "Authentication timed out, please enter your password again.",
      password: "",
    });
  });

  it("asks for a second factor and signs in with its code", async () => {
    const { model, native, settled } = setUp();
    model.start();
    model.beginSignIn(GRACE.email, GRACE.password);
    await settled();
    expect(snapshot(model)).toMatchObject({
      mode: "emailPwd",
      page: "chooseFactor",
      state: "idle",
    });
    expect(model.factors).toEqual([
      { type: "totp", id: "totp-1", backupDigits: null },
      { type: "backup", id: "backup-1", backupDigits: 10 },
    ]);
    expect(model.selectedFactor).toBeNull();
    model.selectFactor(1);
    model.code = "0123456789";
    model.continueSignInFactor(model.code);
    expect(model.state).toBe("processing");
    // Sent: the form's copy of the code is gone before any answer.
    expect(model.code).toBe("");
    await settled();
    expect(native.sentOn(SIGN_IN_CB_CHANNEL).at(-1)?.args).toEqual(
      Value.list([s("backup-1"), s("0123456789")]),
    );
    expect(model.isSignedIn).toBe(true);
    expect(model.user?.name).toBe("Grace Hopper");
  });

  it.each([[["TOTP", "DEVICE_AUTH"]], [["DEVICE_AUTH", "TOTP"]]])(
    "shows the device page for the factors %j",
    async (types) => {
      const { model, call } = setUp();
      model.start();
      await call("signInSecondFactorsRequired", factorsArg(...types));
      expect(model.page).toBe("deviceAuth");
      expect(model.factors.map((f) => f.type)).toEqual(
        types.map((t) => (t === "TOTP" ? "totp" : "deviceAuth")),
      );
    },
  );

  it("stops at a factor of an unknown type with the error Invalid, unannounced", async () => {
    const { model, call, notifications } = setUp();
    model.start();
    const before = notifications();
    const reply = await call(
      "signInSecondFactorsRequired",
      factorsArg("TOTP", "SMS", "BACKUP_CODES"),
    );
    expect(reply).toMatchObject({ kind: "error", message: "Invalid" });
    expect(model.factors.map((f) => f.type)).toEqual(["totp"]);
    expect(notifications()).toBe(before);
  });

  it("leaves the selected factor alone when there are no factors", async () => {
    const { model, call } = setUp();
    await call("signInSecondFactorsRequired", factorsArg("TOTP"));
    model.setFactor(0);
    const chosen = model.selectedFactor;
    expect(chosen?.id).toBe("f0");
    await call("signInSecondFactorsRequired", factorsArg());
    model.setFactor(0);
    expect(model.selectedFactor).toBe(chosen);
    expect(() => new SignInModel(testEngine(fakeNative())).setFactor(3)).not.toThrow();
  });

  it("refuses to continue without a selected factor", () => {
    const { model, native } = setUp();
    expect(() => model.continueSignInFactor("123456")).toThrow();
    expect(native.sentOn(SIGN_IN_CB_CHANNEL)).toEqual([]);
  });

  it("gives a user with only an e-mail address empty initials and name", async () => {
    const { model, call } = setUp();
    await call("signInSignedIn", Value.list([s("x@example.com"), NULL, NULL, NULL]));
    expect(model.user).toEqual({ initials: "", name: "", email: "x@example.com" });
    expect(model.isSignedIn).toBe(true);
  });

  it.each([
    ["a flag", "\u{1F1E9}\u{1F1EA}Jörg", "Meier", "\u{1F1E9}\u{1F1EA}M"],
    ["e and a combining acute", "e\u0301mile", "Zola", "e\u0301Z"],
    [
      "a family emoji",
      "\u{1F468}\u200D\u{1F469}\u200D\u{1F467}",
      "",
      "\u{1F468}\u200D\u{1F469}\u200D\u{1F467}",
    ],
    ["no first name", "", "Turing", "T"],
  ])(
    "takes whole characters for initials of a name beginning with %s",
    (_, first, last, initials) => {
      expect(getAccountInitials(first, last)).toBe(initials);
    },
  );

  it("refuses a sign-in status out of range and arguments of the wrong type", async () => {
    const { model, call, notifications } = setUp();
    model.start();
    const before = { ...snapshot(model), n: notifications() };
    for (const [method, args] of [
      ["signInChanged", Value.int32(5)],
      ["signInChanged", Value.int32(-1)],
      ["signInChanged", s("1")],
      ["signInSignedIn", Value.map([[s("name"), s("Ada")]])],
      ["signInSignedIn", Value.list([s("a@example.com"), Value.int32(3)])],
      ["signInFailed", s("error")],
      ["updatePopover", Value.list([])],
      ["signInSecondFactorsRequired", Value.list([])],
    ] as const) {
      const reply = await call(method, args);
      expect(reply.kind, method).toBe("error");
    }
    expect({ ...snapshot(model), n: notifications() }).toEqual(before);
    expect(model.isSignedIn).toBe(false);
  });

  it("closes the form for every status but not signed in, which leaves it as it is", async () => {
    const { model, call } = setUp();
    model.start();
    model.email = "typed@example.com";
    await call("signInChanged", Value.int32(0));
    expect(snapshot(model)).toMatchObject({ mode: "emailPwd", email: "typed@example.com" });
    for (const status of [1, 2, 3, 4]) {
      model.start();
      await call("signInChanged", Value.int32(status));
      expect(model.signInMode, String(status)).toBe("none");
    }
    // 64-bit integers count too.
    model.start();
    await call("signInChanged", Value.int64(2n));
    expect(model.signInMode).toBe("none");
  });

  it("signs out through the native side and opens the form again", async () => {
    const { model, peer, native, settled } = setUp();
    await peer.signInAs(ADA);
    await settled();
    expect(model.isSignedIn).toBe(true);
    expect(model.signInMode).toBe("none");
    model.signOut();
    expect(model.isSignedIn).toBe(true);
    await settled();
    expect(native.sentOn(SIGN_IN_CB_CHANNEL).map((c) => [c.method, c.args])).toEqual([
      ["signOut", NULL],
    ]);
    expect(model.isSignedIn).toBe(false);
    expect(model.user).toBeNull();
    expect(snapshot(model)).toMatchObject({ mode: "emailPwd", page: "signIn", state: "idle" });
  });

  it("empties the open e-mail form's fields on sign-out but keeps its page and error", async () => {
    const { model, call } = setUp();
    model.start();
    await call("signInFailed", Value.map([[s("error"), s("Bad password")]]));
    await call("signInSecondFactorsRequired", factorsArg("TOTP"));
    await call("signInFailed", Value.map([[s("error"), s("Bad code")]]));
    model.email = "typed@example.com";
    model.code = "12";
    await call("signInSignedOut", Value.bool(false));
    expect(snapshot(model)).toEqual({
      mode: "emailPwd",
      page: "chooseFactor",
      state: "error",
      error: "Bad code",
      email: "",
      password: "",
      code: "",
    });
  });

  it("cancel closes the form and drops what was typed, whatever the page", async () => {
    const { model, call, native, notifications } = setUp();
    model.start();
    model.email = "grace@example.com";
    model.password = "c0b0l-Q";
    await call("signInSecondFactorsRequired", factorsArg("TOTP"));
    model.code = "12";
    const before = notifications();
    model.cancel();
    expect(snapshot(model)).toMatchObject({ mode: "none", page: "signIn", state: "idle" });
    expect([model.email, model.password, model.code, model.error]).toEqual(["", "", "", ""]);
    expect(notifications()).toBe(before + 1);
    expect(native.sentOn(SIGN_IN_CB_CHANNEL).map((c) => c.method)).toEqual(["cancelSignIn"]);
  });

  it("ignores startSso while a request is under way", () => {
    const { model } = setUp();
    model.start();
    model.email = "ada@example.com";
    model.beginSignIn(model.email, "secret");
    const before = snapshot(model);
    model.startSso();
    expect(snapshot(model)).toEqual(before);
    expect(model.signInMode).toBe("emailPwd");
  });

  it("sends single sign-on with the kind of text the form asks for", () => {
    const { model, native } = setUp();
    model.startSso();
    model.beginSignInSso("ada@example.com");
    model.ssoUseEmail = false;
    model.beginSignInSso("https://idp.example.com");
    expect(model.state).toBe("processing");
    expect(native.sentOn(SIGN_IN_CB_CHANNEL).map((c) => c.args)).toEqual([
      Value.list([s("ada@example.com"), Value.bool(true)]),
      Value.list([s("https://idp.example.com"), Value.bool(false)]),
    ]);
  });

  it("passes forgotten passwords and issue actions to the native side and changes nothing", () => {
    const { model, native, notifications } = setUp();
    model.forgotPassword();
    model.issueClicked("https://portal.example.com/billing");
    expect(native.sentOn(SIGN_IN_CB_CHANNEL).map((c) => [c.method, c.args])).toEqual([
      ["forgotPassword", NULL],
      ["issueClicked", s("https://portal.example.com/billing")],
    ]);
    expect(notifications()).toBe(0);
  });

  it("drops a request the native side fails", async () => {
    const native = new FakeMessenger();
    native.answerAny(SIGN_IN_CB_CHANNEL, () => Promise.reject(new Error("gone")));
    const model = new SignInModel(testEngine(native));
    model.signOut();
    model.beginSignIn("a@example.com", "x");
    await flush();
    expect(model.state).toBe("processing");
  });

  it("says once that signing in is unavailable when nobody takes the requests", async () => {
    // An address book without a cloud module: no handler on the channel.
    const native = new FakeMessenger();
    const model = new SignInModel(testEngine(native));
    model.start();
    for (const send of [
      () => model.beginSignIn("a@example.com", "x"),
      () => model.beginSignInSso("a@example.com"),
    ]) {
      let notified = 0;
      const unsubscribe = model.subscribe(() => notified++);
      send();
      expect(model.state).toBe("processing");
      await flush();
      expect(model.state).toBe("error");
      expect(model.error).toBe("Signing in is not available in this installation.");
      expect(notified).toBe(2);
      unsubscribe();
    }
    // A sign-out meanwhile is no failure of a request.
    model.signOut();
    await flush();
    expect(model.state).toBe("error");
  });

  it("shows the proxy page once the outbound settings show their proxy category", async () => {
    const { model, engine } = setUp();
    const outbound = new OutboundSettingsModel(engine);
    model.start();
    const done = model.setProxy(outbound);
    expect(model.page).toBe("signIn");
    await done;
    expect(outbound.currentCategory).toBe("outProxy");
    expect(snapshot(model)).toMatchObject({ mode: "emailPwd", page: "setProxy", state: "idle" });
  });
});
