import { afterEach, describe, expect, it } from "vitest";
import { act } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Value, asInt32, asList, asText, type ChannelValue } from "../../../engine/channel_value";
import { ok } from "../../../tests/fake_native";
import { settle, stopMainWindows } from "../../../tests/main_window";
import { SERVER_UI, SERVER_UI_CB } from "../../../test_driver/fake_server_bridge";
import type { FakeParam } from "../../../test_driver/fake_settings_bridge";
import { PARAMS, inboundArea } from "./inbound_area";

afterEach(stopMainWindows);

const SCHEMES = ["SystemAuth", "TolmarAuth", "SystemAuth+Duo", "SystemAuth+Radius"];
const text = (value: string): FakeParam => ({ value, type: "string" });

async function authPage(
  scheme: string,
  server: { hasPasswords?: boolean; hasStandardPassword?: boolean } = {},
  extra: Record<string, FakeParam> = {},
) {
  const area = await inboundArea({
    ...PARAMS,
    Authentication: { value: scheme, type: "enum", allowed: SCHEMES },
    DuoCredentials: text("ikey,,api.example"),
    RadiusServer: text(""),
    RadiusSecret: { value: "", type: "string" },
    RadiusAuthenticationProtocol: { value: "PAP", type: "enum", allowed: ["PAP", "CHAP"] },
    RadiusTimeout: { value: "30", type: "int" },
    ...extra,
  });
  const { w } = area;
  w.native.answer(SERVER_UI_CB, "hasPasswords", () => ok(Value.bool(server.hasPasswords ?? false)));
  w.native.answer(SERVER_UI_CB, "hasPassword", () =>
    ok(Value.bool(server.hasStandardPassword ?? false)),
  );
  await area.open("authentication");
  await w.call(
    SERVER_UI,
    "updateAuthMethods",
    Value.list(
      SCHEMES.map((s) => Value.list([s, `${s} description`, s].map((t) => Value.string(t)))),
    ),
  );
  await w.call(
    SERVER_UI,
    "updateDuoSettings",
    Value.list([
      Value.string("ikey"),
      Value.string(""),
      Value.string("api.example"),
      Value.bool(true),
    ]),
  );
  await settle();
  const choose = async (scheme: string) => {
    await w.click("settingsDropDown_Authentication");
    await w.click(`settingsDropDown_AuthenticationItem${SCHEMES.indexOf(scheme)}`);
    await settle();
  };
  const sent = (method: string) =>
    w.native
      .sentOn(SERVER_UI_CB)
      .filter((c) => c.method === method)
      .map((c) => c.args);
  return { ...area, choose, sent };
}

describe("the authentication page", () => {
  it("shows the server's methods and the current one's description, and links to the users page", async () => {
    const { w, model } = await authPage("SystemAuth");
    expect(w.key("settingsDropDown_Authentication")?.textContent).toContain("SystemAuth");
    await w.click("inboundUsersAndPermsLink");
    expect(model.currentCategory).toBe("usersAndPerms");
  });

  it.each([
    // [from, to, stored passwords, standard user has one, answer, written, asked]
    ["SystemAuth", "SystemAuth", false, false, null, true, []],
    ["SystemAuth", "SystemAuth+Duo", false, false, null, true, []],
    ["TolmarAuth", "SystemAuth", false, false, null, true, ["hasPasswords"]],
    ["TolmarAuth", "SystemAuth", true, false, "yes", true, ["hasPasswords", "removePasswords"]],
    ["TolmarAuth", "SystemAuth", true, false, "no", true, ["hasPasswords"]],
    ["SystemAuth", "TolmarAuth", false, true, null, true, ["hasPassword"]],
  ] as const)(
    "from %s to %s (stored %s, standard %s, answer %s): written %s",
    async (from, to, stored, standard, answer, written, asked) => {
      const { w, choose, writes, sent } = await authPage(from, {
        hasPasswords: stored,
        hasStandardPassword: standard,
      });
      await choose(to);
      if (answer) {
        expect(w.key("messageDialog")?.textContent).toContain("still have password(s) stored");
        await w.click(answer === "yes" ? "dialogYesButton" : "dialogNoButton");
        await settle();
      } else {
        expect(w.key("messageDialog")).toBeNull();
      }
      const methods = ["hasPasswords", "hasPassword", "removePasswords"].filter(
        (m) => sent(m).length > 0,
      );
      expect(methods).toEqual(asked);
      expect(writes.includes(`setParamValue Authentication=${to}`)).toBe(written);
    },
  );

  it("entering the password scheme without a standard password asks for one; cancel writes nothing", async () => {
    const { w, choose, writes, sent } = await authPage("SystemAuth");
    await choose("TolmarAuth");
    expect(asInt32(sent("hasPassword")[0]!)).toBe(0);
    expect(w.key("editPasswordFrame")).not.toBeNull();
    await w.click("permissionDialogCancel");
    expect(w.key("editPasswordFrame")).toBeNull();
    expect(writes).not.toContain("setParamValue Authentication=TolmarAuth");
  });

  it("a password set in that dialog lets the scheme be written", async () => {
    const { w, choose, writes, sent } = await authPage("SystemAuth");
    await choose("TolmarAuth");
    const user = userEvent.setup({ delay: null });
    await user.type(w.key("tolmarAuthPasswordTextField")!, "secret1");
    await user.type(w.key("tolmarAuthRepeatTextField")!, "secret1");
    await w.click("permissionDialogSave");
    expect(asList(sent("setTolmarAuthPassword")[0]!)[0]).toEqual(Value.int32(0));
    await w.call(SERVER_UI, "tolmarPasswdSet");
    await settle();
    expect(writes).toContain("setParamValue Authentication=TolmarAuth");
  });

  it("the edit dialog closed by a server stop leaves the scheme unwritten", async () => {
    const { w, choose, writes } = await authPage("SystemAuth");
    await choose("TolmarAuth");
    await w.call(SERVER_UI, "stopped");
    await settle();
    expect(w.key("editPasswordFrame")).toBeNull();
    expect(writes).not.toContain("setParamValue Authentication=TolmarAuth");
  });

  it("Duo: the panel sends the typed keys, never shows the stored secret, and collapses", async () => {
    const { w, sent } = await authPage("SystemAuth+Duo");
    expect(w.key("duoAuthRegion")).toBeNull();
    await w.click("authSetupDuo");
    const field = (k: string) => w.key(`duo_${k}TextField`) as HTMLInputElement;
    expect(field("integrationKey").value).toBe("ikey");
    expect(field("secretKey").value).toBe("");
    expect(field("secretKey").type).toBe("password");
    const user = userEvent.setup({ delay: null });
    await user.type(field("secretKey"), "s3cret");
    await w.click("authFinishDuo");
    expect(asList(sent("setDuoParam")[0]!).map(asText)).toEqual(["ikey", "s3cret", "api.example"]);
    expect(w.key("duoAuthRegion")).toBeNull();
  });

  it("Duo: locked credentials disable the fields, and Finish still sends what was loaded", async () => {
    const { w, sent } = await authPage(
      "SystemAuth+Duo",
      {},
      {
        DuoCredentials: { ...text("ikey,,api.example"), locked: true },
      },
    );
    await w.click("authSetupDuo");
    expect((w.key("duo_apiHostTextField") as HTMLInputElement).disabled).toBe(true);
    await w.click("authFinishDuo");
    expect(asList(sent("setDuoParam")[0]!).map(asText)).toEqual(["ikey", "", "api.example"]);
  });

  it("RADIUS: the secret is masked and sent with the hidden-text flag", async () => {
    const { w, sent } = await authPage("SystemAuth+Radius");
    await w.click("authSetupRadius");
    const secret = w.key("settingsInput_RadiusSecretTextField") as HTMLInputElement;
    expect(secret.type).toBe("password");
    const user = userEvent.setup({ delay: null });
    await user.type(secret, "shared");
    await act(async () => secret.blur());
    await settle();
    const write = sent("setParamValue").find(
      (a) => asText(asList(a)[0]!) === "RadiusSecret",
    ) as ChannelValue;
    expect(asList(write)).toEqual([
      Value.string("RadiusSecret"),
      Value.string("shared"),
      Value.bool(true),
    ]);
    await w.click("authFinishRadius");
    expect(w.key("radiusAuthRegion")).toBeNull();
  });
});
