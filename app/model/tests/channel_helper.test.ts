import { describe, expect, it, vi } from "vitest";
import { NULL, Value } from "../../engine/channel_value";
import { encodeErrorReply } from "../../engine/channel_codec";
import { FakeMessenger } from "../../engine/fake_messenger";
import { KeepwayModel } from "../../device_list/keepway_model";
import { OrrinAppComms } from "../../orrin_app_comms";
import { fakeNative, methodsOn, ok, testEngine } from "../../tests/fake_native";
import { ORRIN_WINDOW_MANAGER_CHANNEL } from "../../utils/orrin_window_manager";
import { ChannelHelper, MyDeviceBridgeChannels, OrrinAppChannelHelper } from "../channel_helper";

const success = { kind: "success", value: NULL };

describe("ChannelHelper", () => {
  it("shares one handler table per pair, where the later registration wins", async () => {
    const native = new FakeMessenger();
    const first = vi.fn();
    const second = vi.fn();
    new ChannelHelper(native, MyDeviceBridgeChannels).setMethodHandler("started", first);
    new ChannelHelper(native, MyDeviceBridgeChannels).setMethodHandler("started", second);
    await expect(
      native.call("com.tessaly.connect/serverUi", "started", Value.int32(1)),
    ).resolves.toEqual(success);
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledWith(Value.int32(1));
  });

  it("keeps the tables of different pairs and different windows apart", async () => {
    const native = new FakeMessenger();
    const other = new FakeMessenger();
    const onServerUi = vi.fn();
    new ChannelHelper(native, MyDeviceBridgeChannels).setMethodHandler("m", onServerUi);
    new ChannelHelper(other, MyDeviceBridgeChannels).setMethodHandler("m", () => {});
    new ChannelHelper(native, OrrinAppChannelHelper).setMethodHandler("m", () => {});
    await native.call("com.tessaly.connect/serverUi", "m");
    expect(onServerUi).toHaveBeenCalledTimes(1);
  });

  it("answers with null once the handler is done, and an unknown method too", async () => {
    const native = new FakeMessenger();
    let done = false;
    new ChannelHelper(native, OrrinAppChannelHelper).setMethodHandler("slow", async () => {
      await Promise.resolve();
      done = true;
    });
    await expect(native.call("com.tessaly.connect/abAppCh", "slow")).resolves.toEqual(success);
    expect(done).toBe(true);
    await expect(native.call("com.tessaly.connect/abAppCh", "nope")).resolves.toEqual(success);
  });

  it("invokes methods on the outgoing channel", async () => {
    const native = new FakeMessenger();
    native.answer("com.tessaly.connect/serverUiCb", "resetSettings", () => ok(Value.bool(true)));
    const helper = new ChannelHelper(native, MyDeviceBridgeChannels);
    await expect(helper.invokeMethod("resetSettings")).resolves.toEqual(Value.bool(true));
  });
});

describe("OrrinAppComms", () => {
  function comms() {
    const native = fakeNative();
    const engine = testEngine(native);
    const keepway = new KeepwayModel(engine);
    return { native, keepway, app: new OrrinAppComms(engine, keepway) };
  }

  it("brings the window out of the Dock before focusing it on fg", async () => {
    const { native } = comms();
    await expect(
      native.call("com.tessaly.connect/abAppCh", "fg", Value.bool(true)),
    ).resolves.toEqual(success);
    expect(methodsOn(native, ORRIN_WINDOW_MANAGER_CHANNEL)).toEqual(["restore", "focus"]);
  });

  it("reloads the device list", async () => {
    const { native } = comms();
    await native.call("com.tessaly.connect/abAppCh", "reloadDeviceList");
    expect(methodsOn(native, "com.tessaly.viewer/keepwayChannel")).toEqual(["listServers"]);
  });

  it.each([
    ["connectWithUuid", "deviceConnect", "6a1f-42"],
    ["connectWithHost", "hostStringConnect", "10.0.0.5:5900"],
  ] as const)("%s sends %s", async (op, method, text) => {
    const { native, app } = comms();
    native.answer("com.tessaly.connect/abAppChCb", method, () => ok());
    await app[op](text);
    expect(native.sentOn("com.tessaly.connect/abAppChCb")).toEqual([
      { channel: "com.tessaly.connect/abAppChCb", method, args: Value.string(text) },
    ]);
  });

  it("passes an error answer on to the caller", async () => {
    const { native, app } = comms();
    native.answer("com.tessaly.connect/abAppChCb", "deviceConnect", () =>
      encodeErrorReply("error", "no such device"),
    );
    await expect(app.connectWithUuid("x")).rejects.toThrow("no such device");
  });

  it("takes the master-password request", async () => {
    const { native, app } = comms();
    await native.call(
      "com.tessaly.connect/orrinMasterPasswordGet",
      "getMasterPassword",
      Value.string("Unlock"),
    );
    expect(app.getMasterPassword.request).toBe("Unlock");
  });
});
