import { describe, expect, it } from "vitest";
import { Value } from "../../engine/channel_value";
import { fakeNative, flush, testEngine } from "../../tests/fake_native";
import { MyDeviceActiveConnectionsModel } from "../my_device_active_connections_model";
import { MyDeviceDetailsModel } from "../my_device_details_model";
import { MyDeviceDiagnosticsModel } from "../my_device_diagnostics_model";
import { MyDeviceModel, type MyDeviceOnListener } from "../my_device_model";
import { MyDeviceOtherWaysToConnectModel } from "../my_device_other_ways_to_connect_model";
import {
  connMap,
  FakeServerBridge,
  hostedDialogs,
  type Conn,
} from "../../test_driver/fake_server_bridge";

function setUp() {
  const native = fakeNative();
  const engine = testEngine(native);
  const server = new FakeServerBridge(native);
  const dialogs = hostedDialogs(engine);
  const events: string[] = [];
  const device = new MyDeviceModel(engine);
  const connections = new MyDeviceActiveConnectionsModel(engine);
  const otherWays = new MyDeviceOtherWaysToConnectModel(engine);
  const tell = (name: string): MyDeviceOnListener => ({
    myDeviceOnStateChanged: (on) => events.push(`${name} ${on}`),
  });
  device.myDeviceOnListeners.push(tell("first"), connections, otherWays, tell("last"));
  device.subscribe(() => events.push(`notify ${state(device)}`));
  // Answers the box on top with the button's result.
  const answerBox = async (result: "yes" | "no" | "ok") => {
    await flush();
    const top = dialogs.dialogs.at(-1);
    if (!top) throw new Error("no dialog is open");
    dialogs.close(top.id, result);
    await flush();
  };
  return { native, engine, server, dialogs, events, device, connections, otherWays, answerBox };
}

const state = (d: MyDeviceModel) =>
  d.isStarting ? "starting" : d.isStopping ? "stopping" : d.isOn ? "on" : "off";

const conn = (n: number): Conn => ({
  userType: "Standard user",
  peerDisplayAddr: `10.0.0.${n}`,
  permissions: "View only",
  peerAddr: `10.0.0.${n}:5000`,
  localAddr: "10.0.0.1:5900",
});

describe("MyDeviceModel", () => {
  it("starts without a question, tells the listeners in order, then completes the toggle", async () => {
    const { server, events, device } = setUp();
    const toggled = device.toggleMyDevice().then((on) => events.push(`toggle ${on}`));
    expect(state(device)).toBe("starting");
    await server.settled();
    await toggled;
    expect(server.requests()).toEqual(["start"]);
    expect(events).toEqual([
      "notify starting",
      "first true",
      "last true",
      "notify on",
      "toggle true",
    ]);
  });

  it("stops only after Yes to the question; No leaves it on and sends nothing", async () => {
    const { server, device, answerBox, dialogs } = setUp();
    await server.call("started");
    void device.toggleMyDevice();
    await answerBox("no");
    expect(state(device)).toBe("on");
    expect(server.requests()).toEqual([]);

    const toggled = device.toggleMyDevice();
    await flush();
    expect(dialogs.dialogs).toHaveLength(1);
    await answerBox("yes");
    expect(server.requests()).toEqual(["stop"]);
    await server.settled();
    await expect(toggled).resolves.toBe(false);
    expect(state(device)).toBe("off");
  });

  it.each([
    ["failedToStart", "off", "start" as const],
    ["failedToStop", "on", "stop" as const],
  ])(
    "%s returns to %s after an error box, and notifies once it is closed",
    async (_, back, way) => {
      const { server, device, answerBox, events } = setUp();
      if (way === "stop") await server.call("started");
      server.startSucceeds = false;
      server.stopSucceeds = false;
      const toggled = device.toggleMyDevice();
      if (way === "stop") await answerBox("yes");
      await server.settled();
      await expect(toggled).resolves.toBe(way === "stop");
      expect(state(device)).toBe(back);
      const before = events.length;
      await answerBox("ok");
      expect(events.slice(before)).toEqual([`notify ${back}`]);
    },
  );

  it("follows a server that starts or stops by itself, with or without an argument", async () => {
    const { server, device, events } = setUp();
    await server.call("started");
    await server.call("stopped", Value.int32(3));
    await server.call("started");
    await server.call("stopped");
    expect(state(device)).toBe("off");
    expect(events.filter((e) => e.startsWith("first"))).toEqual([
      "first true",
      "first false",
      "first true",
      "first false",
    ]);
  });

  it("stopped leaves a pending start to its own outcome", async () => {
    const { server, device } = setUp();
    server.native.answer("com.tessaly.connect/serverUiCb", "start", () => new Uint8Array([0]));
    void device.toggleMyDevice();
    await server.call("stopped");
    expect(state(device)).toBe("starting");
  });

  it("loses the server: on turns off and the connection and address lists empty", async () => {
    const { server, device, connections, otherWays } = setUp();
    await server.call("started");
    await server.call("updateConnectionInfo", Value.list([Value.bool(true), connMap(conn(2))]));
    await server.call(
      "updateOtherWaysToConnect",
      Value.list([Value.string("host.example"), Value.int32(5900)]),
    );
    expect(connections.hasActiveConns).toBe(true);
    expect(otherWays.addresses).toEqual(["host.example", "5900"]);
    await server.call("serverConnectionFailed");
    expect(state(device)).toBe("off");
    expect(connections.connections).toEqual([]);
    expect(otherWays.addresses).toEqual([]);
  });

  it("refuses a listener list that changes while it is told", async () => {
    const { server, device } = setUp();
    device.myDeviceOnListeners.unshift({
      myDeviceOnStateChanged: () =>
        device.myDeviceOnListeners.push({ myDeviceOnStateChanged() {} }),
    });
    const reply = await server.call("started");
    expect(reply.kind).toBe("error");
  });

  it("refreshes the services on request and empties its listeners when disposed", () => {
    const { server, device } = setUp();
    device.resetServices();
    expect(server.requests()).toEqual(["resetServices"]);
    device.dispose();
    expect(device.myDeviceOnListeners).toEqual([]);
  });
});

describe("the models of this device's details", () => {
  it("keeps equal connections twice and removes only the first on one removal", async () => {
    const { server, connections } = setUp();
    let notified = 0;
    connections.subscribe(() => notified++);
    const add = (added: boolean, c: Conn) =>
      server.call("updateConnectionInfo", Value.list([Value.bool(added), connMap(c)]));
    await add(true, conn(2));
    await add(true, conn(3));
    await add(true, conn(2));
    await add(false, conn(2));
    expect(connections.connections.map((c) => c.peerDisplayAddr)).toEqual(["10.0.0.3", "10.0.0.2"]);
    await add(false, conn(9));
    expect(connections.connections).toHaveLength(2);
    expect(notified).toBe(5);
  });

  it("asks the server to disconnect a peer and waits for its removal", async () => {
    const { server, connections } = setUp();
    await server.call("updateConnectionInfo", Value.list([Value.bool(true), connMap(conn(4))]));
    connections.disconnect(connections.connections[0]!);
    expect(server.disconnectArgs()).toEqual([["10.0.0.4:5000", "10.0.0.1:5900"]]);
    expect(connections.connections).toHaveLength(1);
  });

  it("fills the identity, diagnostics and addresses from the server", async () => {
    const { server, engine, otherWays } = setUp();
    const details = new MyDeviceDetailsModel(engine);
    const diagnostics = new MyDeviceDiagnosticsModel(engine);
    await server.call(
      "updateServerDetails",
      Value.list([Value.string("desk"), Value.string("Reach me at <b>10.0.0.1</b>")]),
    );
    await server.call("updateCatchphrase", Value.string("Nepal Sonata."));
    await server.call("updateSignature", Value.string("7d-2c"));
    await server.call("updateDiagnostics", Value.string("line 1\nline 2"));
    expect([
      details.deviceName,
      details.detailText,
      details.catchphrase,
      details.signature,
    ]).toEqual(["desk", "Reach me at <b>10.0.0.1</b>", "Nepal Sonata.", "7d-2c"]);
    expect(diagnostics.diagnostics).toBe("line 1\nline 2");
    await server.call("updateOtherWaysToConnect", Value.list([Value.string("a")]));
    await server.call("updateOtherWaysToConnect", Value.list([]));
    expect(otherWays.addresses).toEqual([]);
  });

  it.each([
    ["updateServerDetails", Value.list([Value.string("only a name")])],
    ["updateServerDetails", Value.string("desk")],
    ["updateCatchphrase", Value.int32(1)],
    ["updateDiagnostics", Value.list([])],
    ["updateOtherWaysToConnect", Value.string("a")],
    ["updateConnectionInfo", Value.list([Value.bool(true), Value.string("x")])],
    [
      "updateConnectionInfo",
      Value.list([Value.bool(true), Value.map([[Value.string("peerAddr"), Value.string("a")]])]),
    ],
  ])("fails %s with a wrong argument and changes nothing", async (method, args) => {
    const { server, engine, connections, otherWays } = setUp();
    const details = new MyDeviceDetailsModel(engine);
    const diagnostics = new MyDeviceDiagnosticsModel(engine);
    const before = [details.version, diagnostics.version, connections.version, otherWays.version];
    const reply = await server.call(method, args);
    expect(reply.kind).toBe("error");
    expect([details.version, diagnostics.version, connections.version, otherWays.version]).toEqual(
      before,
    );
  });
});
