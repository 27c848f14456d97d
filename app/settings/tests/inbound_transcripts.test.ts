// The local server's settings and users as the native tests recorded them
// (testdata/server_settings_transcripts.json, server_users_transcripts.json),
// replayed against the inbound models: each call must be the recorded bytes.
import { describe, expect, it, vi } from "vitest";
import { Value, asBool, mapGet } from "../../engine/channel_value";
import { ChannelHelper, MyDeviceBridgeChannels } from "../../model/channel_helper";
import { InboundSettingsReset } from "../../navigation/app_navigation_view_model";
import { testEngine } from "../../tests/fake_native";
import { InboundAuthModel } from "../inbound_auth_model";
import { InboundSettingsModel } from "../inbound_settings_model";
import {
  InboundUsersAndPermsModel,
  PermissionGroup,
  SystemAuthPrincipal,
  TOLMAR_AUTH,
} from "../inbound_users_and_perms_model";
import { TolmarAuthAddType } from "../settings_enums";
import { Parameter } from "../settings_model";
import {
  SERVER_SETTINGS_TRANSCRIPTS,
  SERVER_USERS_TRANSCRIPTS,
  exchanges,
} from "./transcript_replay";

const until = (what: string, check: () => boolean) =>
  vi.waitFor(() => expect(check(), `waited for ${what}`).toBe(true), { timeout: 2000 });

// The model asks for the lists again after every "permissionsUpdated"; the
// recordings asked only where the next step needed them.
function users(name: string) {
  const replay = exchanges(name, {
    file: SERVER_USERS_TRANSCRIPTS,
    unrecorded: (method) => method === "requestUsersAndPermissions",
  });
  const engine = testEngine(replay.native);
  return { ...replay, engine, model: new InboundUsersAndPermsModel(engine) };
}

describe("users and permissions transcripts", () => {
  it("an administrator password is set, then removed by the user's own index", async () => {
    const { model, allReplayed } = users(
      "users: TolmarAuth with the guest, an administrator password set",
    );
    model.init();
    await until("the password users", () => model.tolmarAuthUsers.length === 3);
    expect(model.principals(TOLMAR_AUTH)).toBe(model.tolmarAuthUsers);
    expect([model.isUserKindAvailable, model.isAdminKindAvailable]).toEqual([true, true]);
    const [global, standard, guest] = model.tolmarAuthUsers;
    expect(global!.isGlobal).toBe(true);
    expect(standard).toMatchObject({ name: "Standard user (user)", index: 0, canBeDeleted: false });
    expect(standard!.canEditPassword).toBe(true);
    expect(guest).toMatchObject({ isGuest: true, canBeDeleted: false, canEditPassword: false });
    expect(model.globalPermissions(TOLMAR_AUTH).map((p) => p.globalParams[0])).toEqual([
      "AcceptKeyEvents",
      "AcceptPointerEvents",
      "AcceptCutText",
    ]);

    expect(
      await model.setTolmarAuthPassword(TolmarAuthAddType.admin.number, "admin-pw", "admin-pw"),
    ).toBe(true);
    await until("the administrator listed", () => model.tolmarAuthUsers.length === 4);
    expect(model.isAdminKindAvailable).toBe(false);
    const admin = model.tolmarAuthUsers[2]!;
    expect(admin).toMatchObject({
      name: "Administrator user (admin)",
      index: 2,
      canBeDeleted: true,
    });
    expect(PermissionGroup.fromCode(admin.permissionGroupCode)).toBe(PermissionGroup.admin);
    // Row 2: its position minus one would name the view-only user, who has no password.
    model.remove(admin);
    await until("the removal", () => true);
    allReplayed();
  });

  it("a refused password completes false with the server's reason", async () => {
    const { model, engine, allReplayed } = users(
      "users: TolmarAuth without the guest, a refused password",
    );
    model.init();
    await until("the password users", () => model.tolmarAuthUsers.length === 2);
    expect([model.isUserKindAvailable, model.isAdminKindAvailable]).toEqual([false, false]);
    const standard = model.tolmarAuthUsers[1]!;
    expect(await model.setTolmarAuthPassword(standard.index!, "short", "short")).toBe(false);
    expect(model.passwordError).toBe("The password must have a minimum of 6 characters.");
    model.clearTolmarAuthError();
    expect(model.passwordError).toBeNull();
    // The authentication page's question when the scheme is left.
    const has = await new ChannelHelper(engine.messenger, MyDeviceBridgeChannels).invokeMethod(
      "hasPasswords",
    );
    expect(asBool(has)).toBe(false);
    allReplayed();
  });

  it("system principals: a permission, the guest's group, an added user and a removal", async () => {
    const { model, allReplayed, replayed } = users(
      "users: SystemAuth with the guest, a principal and the guest changed",
    );
    model.init();
    await until("the system principals", () => model.systemPrincipals.length === 5);
    const [global, daemon, jane, staff, guest] = model.systemPrincipals;
    expect(global!.permissions.map((p) => p.allowed)).toEqual([true, true, false, null, true]);
    expect(
      [daemon, jane, staff].map((p) => PermissionGroup.fromCode(p!.permissionGroupCode).key),
    ).toEqual(["custom", "normal", "viewOnly"]);
    expect(guest).toMatchObject({ isGuest: true, enabled: false, canBeDeleted: false });
    expect(jane!.canBeDeleted).toBe(true);

    const q = model.permissions(jane!, "SystemAuth").find((p) => p.code === "q".charCodeAt(0))!;
    expect(q.allowed).toBeNull();
    model.setPermission(jane!, q, true);
    model.setPermissionGroup(guest!, PermissionGroup.viewOnly);
    model.addSysAuthPrinciple("600", false);
    await until("the added user", () => model.systemPrincipals.length === 6);
    const added = model.systemPrincipals[1]!;
    expect(added).toMatchObject({ name: "Answer Account (42)", index: 0 });
    expect(model.systemPrincipals[5]).toMatchObject({ isGuest: true, permissionGroupCode: "v" });
    model.remove(added);
    await until("the removal", () => replayed() === 6);
    allReplayed();
  });

  it("an index the server does not know is refused without breaking the model", async () => {
    const { model, allReplayed, replayed } = users(
      "users: SingleSignOn without the guest, a bad index",
    );
    model.init();
    await until("the system principals", () => model.systemPrincipals.length === 4);
    const gone = new SystemAuthPrincipal("gone", true, false, "d", [], 5);
    model.setPermissionGroup(gone, PermissionGroup.noAccess);
    await until("the refusal", () => replayed() === 2);
    expect(model.systemPrincipals).toHaveLength(4);
    allReplayed();
  });
});

describe("server settings transcripts", () => {
  it("opening lists the parameters, methods and Duo settings; an edit and a reset reach the server", async () => {
    const { native, replayed, unrecordedCalls, allReplayed } = exchanges(
      "server: open, list, edit and reset a parameter",
      { file: SERVER_SETTINGS_TRANSCRIPTS, unrecorded: (method) => method === "requestParams" },
    );
    const engine = testEngine(native);
    const settings = new InboundSettingsModel(engine);
    const auth = new InboundAuthModel(engine);
    expect(await settings.setCurrentCategory("inAdvanced")).toBe(true);
    expect(settings.getParam("Authentication")).toMatchObject({
      value: "SystemAuth",
      allowedValues: ["SystemAuth", "InteractiveSystemAuth", "SystemAuth+Duo", "TolmarAuth"],
    });
    expect(auth.authMethods.map((m) => m.paramValue)).toEqual([
      "SystemAuth",
      "InteractiveSystemAuth",
      "SystemAuth+Duo",
    ]);
    expect(auth.fromParam("SystemAuth+Duo")).toBe(auth.authMethods[2]);
    expect(auth.fromParam("TolmarAuth")).toMatchObject({ name: "", paramValue: "TolmarAuth" });
    expect(auth.duoSettings).toMatchObject({
      integrationKey: "DIKEY",
      secretKey: "",
      apiHost: "api-1.duosecurity.com",
      secretKeyIsSet: true,
    });

    // The model reloads its category after each edit; the recording asked
    // for the edited parameter alone, which the test asks itself.
    settings.setParamValue("RfbPort", "5901");
    await until("the edit", () => replayed() === 3);
    const direct = new ChannelHelper(engine.messenger, MyDeviceBridgeChannels);
    const rfbPort = await direct.invokeMethod(
      "requestParams",
      Value.list([Value.string("RfbPort")]),
    );
    expect(Parameter.fromMap(mapGet(rfbPort, Value.string("RfbPort"))!)).toMatchObject({
      value: "5901",
      isModified: true,
    });
    settings.resetToDefault("RfbPort");
    await until("the reset", () => replayed() === 5);
    await vi.waitFor(() => expect(unrecordedCalls(), "the reloads").toBe(2), { timeout: 2000 });
    expect(settings.currentCategory).toBe("inAdvanced");
    allReplayed();
  });

  it("Duo settings: the secret goes out once and only its presence comes back", async () => {
    const { native, allReplayed } = exchanges("server: the Duo settings, the secret key kept", {
      file: SERVER_SETTINGS_TRANSCRIPTS,
    });
    const auth = new InboundAuthModel(testEngine(native));
    auth.setDuoParam("DI@K:EY", "s:e@c%r/et", "api-2.duosecurity.com");
    await until("the new host", () => auth.duoSettings.apiHost === "api-2.duosecurity.com");
    expect(auth.duoSettings).toMatchObject({ secretKey: "", secretKeyIsSet: true });
    // An empty secret keeps the stored one.
    auth.setDuoParam("DI2", "", "api-3.duosecurity.com");
    await until("the next host", () => auth.duoSettings.apiHost === "api-3.duosecurity.com");
    expect(auth.duoSettings).toMatchObject({ integrationKey: "DI2", secretKeyIsSet: true });
    allReplayed();
  });

  it("clearing updates, leaving the area closes the page, a late edit is not answered", async () => {
    const { native, replayed, allReplayed } = exchanges(
      "server: clear updates, close, and a late call",
      {
        file: SERVER_SETTINGS_TRANSCRIPTS,
      },
    );
    const engine = testEngine(native);
    const settings = new InboundSettingsModel(engine);
    let notified = 0;
    settings.subscribe(() => notified++);
    settings.clearUpdates();
    new InboundSettingsReset(engine.messenger).reset();
    await until("settingsClosed", () => notified > 0);
    expect(settings.currentCategory).toBeNull();
    settings.setParamValue("RfbPort", "5901");
    await until("the late edit", () => replayed() === 3);
    allReplayed();
  });
});
