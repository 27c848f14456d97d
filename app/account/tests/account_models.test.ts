import { describe, expect, it } from "vitest";
import { NULL, Value } from "../../engine/channel_value";
import { fakeNative, flush, testEngine } from "../../tests/fake_native";
import { IB_CONNS_CHANNEL, IbConnsModel } from "../../this_device/ib_conns_model";
import { OB_CONNS_CHANNEL, ObConnsModel } from "../../this_device/ob_conns_model";
import { PORTAL_CHANNEL, PortalModel } from "../portal_model";

describe("connection flags", () => {
  function flags() {
    const native = fakeNative();
    const engine = testEngine(native);
    const ib = new IbConnsModel(engine);
    const ob = new ObConnsModel(engine);
    const told = { ib: 0, ob: 0 };
    ib.subscribe(() => told.ib++);
    ob.subscribe(() => told.ob++);
    return { native, ib, ob, told };
  }

  it("are both false before the first paramChanged", () => {
    const { ib, ob } = flags();
    expect([ib.isAllowed, ob.isAllowed]).toEqual([false, false]);
  });

  it.each([
    ["inbound", IB_CONNS_CHANNEL, "ib", "ob"],
    ["outbound", OB_CONNS_CHANNEL, "ob", "ib"],
  ] as const)("follow only their own channel: %s", async (_, channel, own, other) => {
    const f = flags();
    await f.native.call(channel, "paramChanged", Value.bool(true));
    expect(f[own].isAllowed).toBe(true);
    expect(f[other].isAllowed).toBe(false);
    expect(f.told).toEqual({ [own]: 1, [other]: 0 });
    await f.native.call(channel, "paramChanged", Value.bool(false));
    expect(f[own].isAllowed).toBe(false);
    expect(f.told[other]).toBe(0);
  });

  it("ignore other methods and refuse a value that is no flag", async () => {
    const f = flags();
    expect(await f.native.call(IB_CONNS_CHANNEL, "somethingElse", Value.bool(true))).toEqual({
      kind: "success",
      value: NULL,
    });
    expect((await f.native.call(OB_CONNS_CHANNEL, "paramChanged", Value.string("1"))).kind).toBe(
      "error",
    );
    expect([f.ib.isAllowed, f.ob.isAllowed, f.told.ib, f.told.ob]).toEqual([false, false, 0, 0]);
  });
});

describe("PortalModel", () => {
  it("asks the native side for each portal page, with no argument and nothing awaited", async () => {
    const native = fakeNative();
    const portal = new PortalModel(testEngine(native));
    const ops = [
      portal.openPortal,
      portal.openProfile,
      portal.openPeople,
      portal.openSecurity,
      portal.openStatus,
      portal.openHelpConnecting,
      portal.openTechSupport,
      portal.signUp,
    ];
    // No native handler: the failure goes unnoticed.
    await Promise.all(ops.map((op) => op()));
    expect(native.sentOn(PORTAL_CHANNEL).map((c) => [c.method, c.args.kind])).toEqual(
      [
        "openPortal",
        "openProfile",
        "openPeople",
        "openSecurity",
        "openStatus",
        "openHelpConnecting",
        "openTechSupport",
        "signUp",
      ].map((m) => [m, "null"]),
    );
  });

  it("tells its screens when the teams change, and refuses items that are not flags", async () => {
    const native = fakeNative();
    const portal = new PortalModel(testEngine(native));
    let told = 0;
    portal.subscribe(() => told++);
    const teams = (...items: ReturnType<typeof Value.bool>[]) =>
      native.call(PORTAL_CHANNEL, "teamsChanged", Value.list(items));
    expect((await teams(Value.bool(true), Value.bool(false))).kind).toBe("success");
    expect(told).toBe(1);
    for (const bad of [
      teams(Value.bool(true), Value.string("no")),
      teams(Value.bool(true)),
      native.call(PORTAL_CHANNEL, "teamsChanged", Value.bool(true)),
    ])
      expect((await bad).kind).toBe("error");
    await native.call(PORTAL_CHANNEL, "otherMethod", NULL);
    await flush();
    expect(told).toBe(1);
  });
});
