import { describe, expect, it } from "vitest";
import { NULL, Value, type ChannelValue } from "../../engine/channel_value";
import { FakeMessenger } from "../../engine/fake_messenger";
import { MyDeviceBridgeChannels, OutboundSettingsChannels } from "../../model/channel_helper";
import { answerSettingsBridge, flush, ok, testEngine } from "../../tests/fake_native";
import { CategorisedSettingsModel } from "../categorised_settings_model";
import { OutboundSettingsModel } from "../outbound_settings_model";
import {
  SettingsCategories,
  SettingsCategoryParamList,
  SettingsType,
} from "../settings_categories";
import { Parameter } from "../settings_model";

const IN = OutboundSettingsChannels.incoming;
const OUT = OutboundSettingsChannels.outgoing;
const s = Value.string;
const map = (entries: Record<string, ChannelValue | undefined>) =>
  Value.map(
    Object.entries(entries)
      .filter(([, v]) => v !== undefined)
      .map(([k, v]) => [s(k), v!] as const),
  );

function desc(value: string | undefined, extra: Record<string, ChannelValue | undefined> = {}) {
  return map({
    value: value === undefined ? undefined : s(value),
    type: s("string"),
    default: s(""),
    isModified: Value.bool(false),
    description: s("d"),
    isPolicyLocked: Value.bool(false),
    ...extra,
  });
}

const PARAMS = {
  ProxyServer: desc("http://proxy.example:3128"),
  ProxyUserName: desc("bob"),
  ProxyPassword: desc("", { type: s("binary"), isSet: Value.bool(true) }),
  Log: desc("*:file:30", { isPolicyLocked: Value.bool(true) }),
  Theme: desc("Dark", { type: s("enum"), allowedValues: Value.list([s("Light"), s("Dark")]) }),
};

function setUp(params: Record<string, ChannelValue> = PARAMS) {
  const native = new FakeMessenger();
  answerSettingsBridge(native, OutboundSettingsChannels, params);
  native.answerAny(OUT, () => ok());
  const model = new OutboundSettingsModel(testEngine(native));
  let notified = 0;
  model.subscribe(() => notified++);
  const calls = () => native.sentOn(OUT).map((c) => [c.method, c.args] as const);
  return { native, model, calls, notified: () => notified };
}

describe("Parameter.fromMap", () => {
  it.each<[string, ChannelValue, Partial<Parameter>]>([
    ["no value: empty text", desc(undefined), { value: "" }],
    ["null value: empty text", desc(undefined, { value: NULL }), { value: "" }],
    ["no allowedValues: none", desc("x"), { allowedValues: [] }],
    [
      "no isPolicyLocked: unlocked",
      desc("x", { isPolicyLocked: undefined }),
      { isPolicyLocked: false },
    ],
    [
      "a password: only whether one is stored",
      desc("", { isSet: Value.bool(true) }),
      { value: "", isSet: true },
    ],
    ["no isSet: nothing stored", desc("x"), { isSet: false }],
    ["a null default", desc("x", { default: NULL }), { defaultValue: null }],
  ])("%s", (_, m, expected) => {
    expect(Parameter.fromMap(m)).toMatchObject(expected);
  });

  it.each<[string, ChannelValue]>([
    ["a type that is no text", desc("x", { type: Value.int32(1) })],
    ["a description that is no text", desc("x", { description: Value.bool(true) })],
    ["isModified missing", desc("x", { isModified: undefined })],
    ["isModified that is no bool", desc("x", { isModified: s("true") })],
  ])("refuses %s", (_, m) => {
    expect(() => Parameter.fromMap(m)).toThrow();
  });

  it("reads bools and offers enumeration values to the drop-downs", () => {
    const cases: [string, string, boolean | null][] = [
      ["bool", "true", true],
      ["bool", "0", false],
      ["bool", "maybe", null],
      ["int", "1", null],
    ];
    for (const [type, value, expected] of cases)
      expect(Parameter.fromMap(desc(value, { type: s(type) })).boolValue).toBe(expected);
    const theme = Parameter.fromMap(PARAMS.Theme);
    expect(theme.getAllowedValues().map((v) => v.value)).toEqual(["Light", "Dark"]);
  });
});

describe("SettingsModel", () => {
  it("filters names case-insensitively and keeps the reply's order", async () => {
    const { model } = setUp();
    await model.setCurrentCategory("outAdvanced");
    // A channel map keeps its keys in order.
    const names = ["Log", "ProxyPassword", "ProxyServer", "ProxyUserName", "Theme"];
    expect([...model.paramMap.keys()]).toEqual(names);
    model.setFilterString("proxy");
    expect([...model.paramMap.keys()]).toEqual(names.slice(1, 4));
    model.setFilterString("");
    expect(model.paramMap.size).toBe(5);
    model.setFilterString("PROXYU");
    model.resetFilterString();
    expect(model.paramMap.size).toBe(5);
  });

  it("sends edits as the bridge expects them", async () => {
    const { model, calls } = setUp();
    await model.setCurrentCategory("outProxy");
    const before = calls().length;
    model.setParamValue("Theme", "Light");
    model.setParamValue("RadiusSecret", "typed", true);
    model.resetToDefault("Theme");
    model.setProxyParameter("socks://s.example", "ann", null);
    model.setProxyParameter("<system>", "", "");
    expect(calls().slice(before, before + 5)).toEqual([
      ["setParamValue", Value.list([s("Theme"), s("Light"), Value.bool(false)])],
      ["setParamValue", Value.list([s("RadiusSecret"), s("typed"), Value.bool(true)])],
      ["resetToDefault", s("Theme")],
      ["setProxyParameters", Value.list([s("socks://s.example"), s("ann"), NULL])],
      ["setProxyParameters", Value.list([s("<system>"), s(""), s("")])],
    ]);
    // The map waits for the bridge's "configReady".
    expect(model.getParamValue("ProxyServer")).toBe("http://proxy.example:3128");
  });

  it("a second model of the same channels takes over configReady", async () => {
    const { native, model } = setUp();
    await model.setCurrentCategory("appearance");
    const second = new OutboundSettingsModel(testEngine(native));
    const loaded = second.setCurrentCategory("outProxy");
    await loaded;
    await native.call(IN, "configReady");
    await flush();
    expect(second.currentCategory).toBe("outProxy");
    expect(model.paramMap.has("ProxyServer")).toBe(false);
  });
});

describe("CategorisedSettingsModel", () => {
  it("lists each type's categories in declaration order with their parameters", () => {
    expect(SettingsCategories.outboundCategories).toEqual([
      "outPrivacy",
      "appearance",
      "outPrinting",
      "recording",
      "outTroubleshooting",
      "outProxy",
      "outAdvanced",
    ]);
    expect(SettingsCategories.inboundCategories).toHaveLength(10);
    expect(SettingsCategories.typeOf("inProxy")).toBe(SettingsType.inbound);
    expect(SettingsCategoryParamList.request("authentication")).toEqual(
      Value.list([
        ...[
          "Authentication",
          "DuoCredentials",
          "RadiusServer",
          "RadiusAddress",
          "RadiusPrompt",
        ].map(s),
        Value.list([s("RadiusSecret"), Value.bool(true)]),
        ...[
          "RadiusAuthenticationProtocol",
          "RadiusTimeout",
          "RadiusRequestPackets",
          "RadiusPacketInterval",
        ].map(s),
      ]),
    );
  });

  it("loads a category: initConfig, then requestParams on configReady", async () => {
    const { model, calls, notified } = setUp();
    expect(await model.setCurrentCategory("outProxy")).toBe(true);
    expect(calls()).toEqual([
      ["initConfig", NULL],
      ["requestParams", SettingsCategoryParamList.request("outProxy")],
    ]);
    expect(SettingsCategoryParamList.request("outProxy")).toEqual(
      Value.list([
        s("ProxyAutoConfig"),
        s("ProxyServer"),
        s("ProxyUserName"),
        Value.list([s("ProxyPassword"), Value.bool(true)]),
      ]),
    );
    expect(model.currentCategory).toBe("outProxy");
    expect([...model.paramMap.keys()]).toEqual(["ProxyPassword", "ProxyServer", "ProxyUserName"]);
    expect(model.getParam("ProxyPassword")).toMatchObject({ value: "", isSet: true });
    expect(notified()).toBeGreaterThan(0);
  });

  it("advanced categories ask for every parameter with an empty list", async () => {
    for (const [category, pair] of [
      ["outAdvanced", OutboundSettingsChannels],
      ["inAdvanced", MyDeviceBridgeChannels],
    ] as const) {
      const native = new FakeMessenger();
      answerSettingsBridge(native, pair, PARAMS);
      const model = new CategorisedSettingsModel(testEngine(native), pair);
      await model.setCurrentCategory(category);
      expect(native.sentOn(pair.outgoing)[1]?.args).toEqual(Value.list([]));
      expect(model.paramMap.size).toBe(5);
      expect(model.getParam("Log").isPolicyLocked).toBe(true);
    }
  });

  it("choosing the current category completes at once without a call", async () => {
    const { model, calls } = setUp();
    await model.setCurrentCategory("outProxy");
    const n = calls().length;
    expect(await model.setCurrentCategory("outProxy")).toBe(true);
    expect(calls()).toHaveLength(n);
  });

  it("a category chosen while another loads settles the first as superseded", async () => {
    const native = new FakeMessenger();
    native.answerAny(OUT, () => ok());
    native.answer(OUT, "requestParams", () => ok(map({ Theme: PARAMS.Theme })));
    const model = new OutboundSettingsModel(testEngine(native));
    const first = model.setCurrentCategory("outProxy");
    const second = model.setCurrentCategory("appearance");
    expect(await first).toBe(false);
    let done = false;
    void second.then(() => (done = true));
    await flush();
    expect(done).toBe(false);
    await native.call(IN, "configReady");
    expect(await second).toBe(true);
    expect(model.currentCategory).toBe("appearance");
    expect(native.sentOn(OUT).at(-1)?.args).toEqual(Value.list([s("Theme")]));
  });

  it("a reply for a category no longer chosen does not become current", async () => {
    const native = new FakeMessenger();
    native.answerAny(OUT, () => ok());
    let release: () => void = () => {};
    native.answer(
      OUT,
      "requestParams",
      () => new Promise((r) => (release = () => r(ok(map({ ProxyServer: PARAMS.ProxyServer }))))),
    );
    const model = new OutboundSettingsModel(testEngine(native));
    void model.setCurrentCategory("outProxy");
    const ready = native.call(IN, "configReady");
    await flush();
    const second = model.setCurrentCategory("appearance");
    release();
    await ready;
    expect(model.currentCategory).toBeNull();
    expect(model.paramMap.size).toBe(0);
    native.answer(OUT, "requestParams", () => ok(map({ Theme: PARAMS.Theme })));
    await native.call(IN, "configReady");
    expect(await second).toBe(true);
    expect(model.currentCategory).toBe("appearance");
  });

  it("clearing keeps the pending category, which the next configReady reloads", async () => {
    const { native, model, notified } = setUp();
    await model.setCurrentCategory("appearance");
    const n = notified();
    expect(await model.setCurrentCategory(null)).toBe(true);
    expect(model.currentCategory).toBeNull();
    expect(model.pendingCategory).toBe("appearance");
    expect(notified()).toBeGreaterThan(n);
    await native.call(IN, "configReady");
    expect(model.currentCategory).toBe("appearance");
  });

  it("ignores configReady before any category and keeps the map on a failed reload", async () => {
    const native = new FakeMessenger();
    native.answerAny(OUT, () => ok());
    const model = new OutboundSettingsModel(testEngine(native));
    await native.call(IN, "configReady");
    expect(native.sentOn(OUT)).toEqual([]);
    native.answer(OUT, "requestParams", () => ok(map({ Bad: desc("x", { isModified: s("no") }) })));
    let settled = false;
    void model.setCurrentCategory("appearance").then(() => (settled = true));
    const reply = await native.call(IN, "configReady");
    expect(reply.kind).toBe("error");
    await flush();
    expect(settled).toBe(false);
    expect(model.currentCategory).toBeNull();
  });

  it("a failed initConfig settles the choice as not loaded", async () => {
    const native = new FakeMessenger();
    const log: unknown[] = [];
    const engine = testEngine(native);
    (engine as { log: (...a: unknown[]) => void }).log = (...a) => log.push(a);
    const model = new OutboundSettingsModel(engine);
    expect(await model.setCurrentCategory("outProxy")).toBe(false);
    expect(log).toHaveLength(1);
  });

  it("stores the log location and asks to open its folder", async () => {
    const { native, model, calls, notified } = setUp();
    await native.call(IN, "requestLogLocationResult", s("/home/ann/.tolmar/qtmconnect.log"));
    expect(model.logFilePath).toBe("/home/ann/.tolmar/qtmconnect.log");
    expect(notified()).toBe(1);
    await model.openLogLocation();
    expect(calls()).toEqual([["openLogLocation", NULL]]);
  });
});
