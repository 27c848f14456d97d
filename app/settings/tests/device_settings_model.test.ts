import { describe, expect, it } from "vitest";
import { Value, type ChannelValue } from "../../engine/channel_value";
import { fakeNative, ok, testEngine } from "../../tests/fake_native";
import { DeviceScreenPreview, DeviceSettingsModel } from "../device_settings_model";
import { Parameter } from "../settings_model";

const IN = "com.tessaly.connect/connSettings";
const OUT = "com.tessaly.connect/connSettingsCb";

const s = Value.string;
const map = (entries: Record<string, ChannelValue>) =>
  Value.map(Object.entries(entries).map(([k, v]) => [s(k), v] as const));

function param(value: string, type = "bool", extra: Record<string, ChannelValue> = {}) {
  return map({
    value: s(value),
    type: s(type),
    default: s("1"),
    isModified: Value.bool(false),
    description: s("d"),
    isPolicyLocked: Value.bool(false),
    ...extra,
  });
}

const device = map({
  uuid: s("0a1b2c3d-0000-0000-0000-000000000001"),
  host: s("office.example"),
  editableHost: Value.bool(false),
  isCurrentSession: Value.bool(true),
  friendlyName: s("Office"),
  selectedPreview: s("2"),
  width: Value.int32(2),
  height: Value.int32(1),
  thumbnail: Value.bytes(new Uint8Array([1, 2, 3, 255, 4, 5, 6, 255])),
});

function setUp(params: Record<string, ChannelValue>) {
  const native = fakeNative();
  native.answer(OUT, "requestParams", () => ok(map(params)));
  native.answerAny(OUT, () => ok());
  const model = new DeviceSettingsModel(testEngine(native));
  return { native, model, sent: () => native.sentOn(OUT).map((c) => c.method) };
}

describe("DeviceSettingsModel", () => {
  it("loads the running connection's parameters and device data after initConfig", async () => {
    const { native, model, sent } = setUp({ Quality: param("High", "enum") });
    let notified = 0;
    model.subscribe(() => notified++);
    const loaded = model.initConfig();
    expect(native.sentOn(OUT)[0]).toEqual({
      channel: OUT,
      method: "initConfig",
      args: Value.null(),
    });
    // The native side builds its bridge and says so.
    await native.call(IN, "configReady");
    expect(sent()).toEqual(["initConfig", "requestParams", "fetchDeviceData"]);
    expect(native.sentOn(OUT)[1]?.args).toEqual(Value.list([]));
    expect(model.getParamValue("Quality")).toBe("High");
    expect(notified).toBe(0);

    await native.call(IN, "fetchDeviceDataResult", device);
    await loaded;
    expect(notified).toBe(1);
    const d = model.deviceData!;
    expect(d.host).toBe("office.example");
    expect(d.friendlyName).toBe("Office");
    expect(d.nameInTeam).toBeNull();
    expect(d.isCurrentSession).toBe(true);
    expect(d.selectedPreview).toBe(DeviceScreenPreview.phone);
    expect(d.thumbnail?.width).toBe(2);
  });

  it("a device without preview or thumbnail: the thumbnail preview, no image", async () => {
    const { native, model } = setUp({});
    const loaded = model.initConfig("0a1b2c3d-0000-0000-0000-000000000001");
    await native.call(IN, "configReady");
    await native.call(
      IN,
      "fetchDeviceDataResult",
      map({
        uuid: s("0a1b2c3d-0000-0000-0000-000000000001"),
        host: s(""),
        editableHost: Value.bool(true),
        isCurrentSession: Value.bool(false),
      }),
    );
    await loaded;
    expect(model.deviceData?.selectedPreview).toBe(DeviceScreenPreview.thumbnail);
    expect(model.deviceData?.thumbnail).toBeNull();
    expect(native.sentOn(OUT)[0]?.args).toEqual(s("0a1b2c3d-0000-0000-0000-000000000001"));
  });

  it("sends edits to the bridge and leaves the values to the next configReady", async () => {
    const { native, model } = setUp({ Quality: param("Auto", "enum") });
    model.initConfig();
    await native.call(IN, "configReady");
    model.setParamValue("Quality", "Low");
    model.resetToDefault("Scaling");
    model.setScaling("100%");
    model.setScreenPreview(DeviceScreenPreview.laptop);
    await model.setFriendlyName("");
    await model.setHost("other.example");
    const calls = native.sentOn(OUT).slice(3);
    expect(calls.map((c) => [c.method, c.args])).toEqual([
      ["setParamValue", Value.list([s("Quality"), s("Low"), Value.bool(false)])],
      ["resetToDefault", s("Scaling")],
      ["setScaling", Value.list([s("100%"), Value.int32(0)])],
      ["setScreenPreview", s("3")],
      ["setFriendlyName", s("")],
      ["setHost", s("other.example")],
    ]);
    expect(model.getParamValue("Quality")).toBe("Auto");
  });

  it("tells view-only from the six input and transfer switches", async () => {
    const all = (value: string, locked = false) =>
      Object.fromEntries(
        [
          "SendPointerEvents",
          "SendKeyEvents",
          "ClientCutText",
          "ServerCutText",
          "ShareFiles",
          "EnableChat",
        ].map((n) => [
          n,
          param(value, "bool", { isPolicyLocked: Value.bool(locked && n === "EnableChat") }),
        ]),
      );
    const cases: [Record<string, ChannelValue>, boolean | null, boolean][] = [
      [all("0"), true, false],
      [all("1", true), false, true],
      [{ ...all("1"), SendKeyEvents: param("0") }, null, false],
      // One of the six missing: they do not agree.
      [{ ...all("1"), ShareFiles: undefined as unknown as ChannelValue }, null, false],
    ];
    for (const [params, viewOnly, locked] of cases) {
      const present = Object.fromEntries(Object.entries(params).filter(([, v]) => v));
      const { native, model } = setUp(present);
      model.initConfig();
      await native.call(IN, "configReady");
      expect(model.isViewOnly).toBe(viewOnly);
      expect(model.isViewOnlyPolicyLocked).toBe(locked);
    }
  });

  it("reads parameter descriptions with their optional keys", () => {
    const bare = Parameter.fromMap(
      map({
        type: s("string"),
        default: Value.null(),
        description: s("d"),
        isModified: Value.bool(true),
      }),
    );
    expect(bare.value).toBe("");
    expect(bare.allowedValues).toEqual([]);
    expect(bare.isPolicyLocked).toBe(false);
    expect(bare.boolValue).toBeNull();
    expect(Parameter.fromMap(param("1")).boolValue).toBe(true);
    expect(() => Parameter.fromMap(map({ type: s("bool"), isModified: s("yes") }))).toThrow();
  });
});
