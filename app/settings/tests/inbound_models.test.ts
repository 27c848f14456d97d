import { describe, expect, it } from "vitest";
import { Value, type ChannelValue } from "../../engine/channel_value";
import { FakeMessenger } from "../../engine/fake_messenger";
import { MyDeviceBridgeChannels } from "../../model/channel_helper";
import { answerSettingsBridge, flush, methodsOn, ok, testEngine } from "../../tests/fake_native";
import { InboundAuthModel } from "../inbound_auth_model";
import { InboundSettingsModel } from "../inbound_settings_model";
import {
  InboundUsersAndPermsModel,
  Permission,
  PermissionGroup,
} from "../inbound_users_and_perms_model";

const IN = MyDeviceBridgeChannels.incoming;
const OUT = MyDeviceBridgeChannels.outgoing;
const s = Value.string;
const b = Value.bool;
const map = (entries: Record<string, ChannelValue>) =>
  Value.map(Object.entries(entries).map(([k, v]) => [s(k), v] as const));

function permission(code: string, globalParams: string[], state: "a" | "d" | "-") {
  return map({
    code: Value.int32(code.charCodeAt(0)),
    description: s(code),
    globalParams: Value.list(globalParams.map(s)),
    allowed: b(state === "a"),
    denied: b(state === "d"),
    notSpecified: b(state === "-"),
  });
}

function setUp() {
  const native = new FakeMessenger();
  answerSettingsBridge(native, MyDeviceBridgeChannels, {
    Log: map({ value: s("*:file:30"), type: s("string"), isModified: b(false) }),
  });
  native.answerAny(OUT, () => ok());
  const engine = testEngine(native);
  const sent = () => native.sentOn(OUT).map((c) => [c.method, c.args] as const);
  return { native, engine, sent };
}

describe("InboundSettingsModel", () => {
  it("the troubleshooting category asks for the log's location before its parameters", async () => {
    const { native, engine } = setUp();
    const model = new InboundSettingsModel(engine);
    expect(await model.setCurrentCategory("inTroubleshooting")).toBe(true);
    expect(methodsOn(native, OUT)).toEqual(["initConfig", "requestLogLocation", "requestParams"]);
    expect(model.getParamValue("Log")).toBe("*:file:30");
  });

  it('"settingsClosed" goes back to the cards; clearUpdates is sent as it stands', async () => {
    const { native, engine, sent } = setUp();
    const model = new InboundSettingsModel(engine);
    await model.setCurrentCategory("inTroubleshooting");
    await native.call(IN, "settingsClosed", s("ignored"));
    expect(model.currentCategory).toBeNull();
    model.clearUpdates();
    expect(sent().at(-1)).toEqual(["clearUpdates", Value.null()]);
  });
});

describe("InboundAuthModel", () => {
  it("keeps one copy of a duplicated method, and a missing secret reads as none stored", async () => {
    const { native, engine } = setUp();
    const model = new InboundAuthModel(engine);
    const m = (a: string, d: string, v: string) => Value.list([s(a), s(d), s(v)]);
    await native.call(
      IN,
      "updateAuthMethods",
      Value.list([m("A", "a", "X"), m("A", "a", "X"), m("A", "other", "X")]),
    );
    expect(model.authMethods.map((x) => x.description)).toEqual(["a", "other"]);
    await native.call(IN, "updateDuoSettings", Value.list([s("K"), Value.null(), s("h")]));
    expect(model.duoSettings).toMatchObject({ integrationKey: "K", secretKeyIsSet: false });
  });
});

describe("InboundUsersAndPermsModel", () => {
  async function withPrincipals() {
    const ctx = setUp();
    const model = new InboundUsersAndPermsModel(ctx.engine);
    await ctx.native.call(
      IN,
      "updateSystemAuthPrincipals",
      Value.list([
        map({ permission: Value.list([permission("k", ["AcceptKeyEvents", "Other"], "a")]) }),
        map({ name: s("jane"), index: Value.int32(0), permissionGroup: s("d") }),
        map({ name: s("staff"), index: Value.int32(1), permissionGroup: s("v") }),
      ]),
    );
    return { ...ctx, model };
  }

  it("choosing custom changes only the local group code", async () => {
    const { model, sent } = await withPrincipals();
    let notified = 0;
    model.subscribe(() => notified++);
    const staff = model.systemPrincipals[2]!;
    model.setPermissionGroup(staff, PermissionGroup.custom);
    expect(sent()).toEqual([]);
    expect(PermissionGroup.fromCode(staff.permissionGroupCode)).toBe(PermissionGroup.custom);
    expect(notified).toBe(1);
  });

  it("no access sends no code; the others send theirs", async () => {
    const { model, sent } = await withPrincipals();
    const staff = model.systemPrincipals[2]!;
    model.setPermissionGroup(staff, PermissionGroup.noAccess);
    model.setPermissionGroup(staff, PermissionGroup.admin);
    expect(sent()).toEqual([
      ["setPermissionGroup", map({ index: Value.int32(1), isGuest: b(false) })],
      ["setPermissionGroup", map({ code: s("f"), index: Value.int32(1), isGuest: b(false) })],
    ]);
  });

  it("allowing a permission of the global entry writes each of its parameters", async () => {
    const { model, sent } = await withPrincipals();
    const global = model.systemPrincipals[0]!;
    const [k] = model.globalPermissions("SystemAuth");
    model.setPermission(global, k!, true);
    expect(sent()).toEqual([
      ["setParamValue", Value.list([s("AcceptKeyEvents"), s("true"), b(false)])],
      ["setParamValue", Value.list([s("Other"), s("true"), b(false)])],
    ]);
  });

  it("a malformed list leaves the previous one; a lone update asks for the lists again", async () => {
    const { native, model } = await withPrincipals();
    const reply = await native.call(IN, "updateSystemAuthPrincipals", Value.list([s("bad")]));
    expect(reply.kind).toBe("error");
    expect(model.systemPrincipals.map((p) => p.name)).toEqual(["", "jane", "staff"]);
    await native.call(IN, "permissionsUpdated");
    await flush();
    expect(methodsOn(native, OUT)).toEqual(["requestUsersAndPermissions"]);
  });

  it("a later password request replaces the earlier one's completer", async () => {
    const { native, model } = await withPrincipals();
    const first = model.setTolmarAuthPassword(1, "a", "a");
    const second = model.setTolmarAuthPassword(1, "secret1", "secret1");
    await native.call(IN, "tolmarPasswdSet");
    expect(await second).toBe(true);
    const settled = await Promise.race([first.then(() => "settled"), flush().then(() => "open")]);
    expect(settled).toBe("open");
  });
});

describe("Permission and PermissionGroup", () => {
  it("a permission with no state set is refused when read", () => {
    const p = Permission.fromMap(
      map({ code: Value.int32(115), allowed: b(false), denied: b(false), notSpecified: b(false) }),
    );
    expect(() => p.allowed).toThrow("Unsupported value for a permission");
    expect(() => Permission.fromMap(map({ code: Value.int32(115) }))).toThrow();
  });

  it.each<[boolean, boolean, string[]]>([
    [false, false, ["viewOnly", "normal", "admin"]],
    [true, false, ["noAccess", "viewOnly", "normal", "admin"]],
    [false, true, ["viewOnly", "normal", "admin", "custom"]],
    [true, true, ["noAccess", "viewOnly", "normal", "admin", "custom"]],
  ])("no access %s, custom %s: %j", (noAccess, custom, keys) => {
    expect(PermissionGroup.permissionGroups(noAccess, custom).map((g) => g.key)).toEqual(keys);
  });

  it("codes name their groups; an unknown code is an error", () => {
    expect([null, "v", "d", "f", ""].map((c) => PermissionGroup.fromCode(c).key)).toEqual([
      "noAccess",
      "viewOnly",
      "normal",
      "admin",
      "custom",
    ]);
    expect(() => PermissionGroup.fromCode("x")).toThrow();
  });
});
