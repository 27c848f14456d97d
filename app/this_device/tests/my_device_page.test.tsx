import { afterEach, describe, expect, it } from "vitest";
import { act } from "@testing-library/react";
import { asList, asText, mapGet, NULL, Value, type ChannelValue } from "../../engine/channel_value";
import { ConnectAppProviders } from "../../connect_app_providers";
import { AppNavigationViewModel } from "../../navigation/app_navigation_view_model";
import { dialogStackOf } from "../../popup/dialog_host";
import { ok } from "../../tests/fake_native";
import { settle, signedIn, startMainWindow, stopMainWindows } from "../../tests/main_window";
import { connMap, SERVER_UI, SERVER_UI_CB, type Conn } from "../../test_driver/fake_server_bridge";
import { FILE_CHOOSER_CHANNEL } from "../../utils/file_utils";
import { splitDetailText } from "../my_device";

afterEach(stopMainWindows);

// The main window on My Device, with the server's requests answered and
// their outcomes left to the test.
async function myDevicePage() {
  const w = await startMainWindow({ prefs: { showOnboarding: false }, before: [signedIn()] });
  w.native.answerAny(SERVER_UI_CB, () => ok());
  const nav = ConnectAppProviders.ensureInitialized(w.started.engine).models.get(
    AppNavigationViewModel,
  );
  await act(async () => nav.setCurrentPage("myDevice"));
  await settle();
  const server = (method: string, args: ChannelValue = NULL) => w.call(SERVER_UI, method, args);
  const requests = () => w.native.sentOn(SERVER_UI_CB).map((s) => s.method);
  const text = (k: string) => w.key(k)?.textContent ?? null;
  return { w, server, requests, text };
}

const conn = (n: number): Conn => ({
  userType: "Standard user",
  peerDisplayAddr: `viewer${n}.example`,
  permissions: "Full control",
  peerAddr: `10.0.0.${n}::50000`,
  localAddr: "10.0.0.100::5900",
});
const connChange = (added: boolean, c: Conn) => Value.list([Value.bool(added), connMap(c)]);

describe("My Device", () => {
  it("shows only the off screen while the server is off, without the switch", async () => {
    const { w } = await myDevicePage();
    expect(w.key("myDeviceOff")).not.toBeNull();
    expect(w.key("myDeviceOffButton")?.textContent).toBe("Enable inbound connections");
    expect(w.key("myDeviceSwitch")).toBeNull();
    expect(w.key("myDeviceDetails")).toBeNull();
  });

  it.each([
    ["started", "myDeviceDetails"],
    ["failedToStart", "myDeviceOff"],
  ])("waits after Enable until %s, then shows %s", async (outcome, shown) => {
    const { w, server, requests, text } = await myDevicePage();
    await w.click("myDeviceOffButton");
    expect(requests()).toEqual(["start"]);
    expect(text("myDeviceLoadingText")).toBe("Enabling inbound connections...");
    expect(w.key("myDeviceOff")).toBeNull();
    await server(outcome);
    const stack = dialogStackOf(w.started.engine.desktopNavigatorKey);
    if (outcome === "failedToStart") {
      // The error box first; the screens change once it is closed.
      expect(w.page.getByText("Failed to enable device for inbound connections")).toBeTruthy();
      await act(async () => stack.close(stack.dialogs.at(-1)!.id, "ok"));
      await settle();
    }
    expect(w.key("myDeviceLoading")).toBeNull();
    expect(w.key(shown)).not.toBeNull();
    expect(w.key("myDeviceSwitch") !== null).toBe(outcome === "started");
  });

  const failure = (entries: Record<string, string>) =>
    Value.map(Object.entries(entries).map(([k, v]) => [Value.string(k), Value.string(v)] as const));
  it.each([
    [
      "a missing server program",
      failure({ reason: "notInstalled", program: "qtmserver", folder: "/opt/tessaly" }),
      "The server program qtmserver is not installed: it is neither beside this application nor in /opt/tessaly. Install the server package, then try again.",
    ],
    [
      "a refused elevation",
      failure({ reason: "elevationRefused", detail: "Not authorized" }),
      "The system refused administrator rights: Not authorized",
    ],
    ["no reason", NULL, null],
    ["a reason we do not know", failure({ reason: "later" }), null],
  ])("a failed start with %s says why below the failure", async (_, why, reason) => {
    const { w, server } = await myDevicePage();
    await w.click("myDeviceOffButton");
    await server("failedToStart", why);
    const box = w.key("messageDialog")!.textContent!;
    expect(box).toContain("Failed to enable device for inbound connections");
    if (reason) expect(box).toContain(reason);
    else expect(box).not.toContain(":");
  });

  it("turns the server off from the header's switch after the question", async () => {
    const { w, server, requests, text } = await myDevicePage();
    await server("started");
    await w.click("myDeviceSwitch");
    const stack = dialogStackOf(w.started.engine.desktopNavigatorKey);
    await act(async () => stack.close(stack.dialogs.at(-1)!.id, "yes"));
    await settle();
    expect(requests()).toEqual(["stop"]);
    expect(text("myDeviceLoadingText")).toBe("Disabling inbound connections...");
    await server("stopped");
    expect(w.key("myDeviceOff")).not.toBeNull();
  });

  it.each([
    ["Reachable at <b>host.local</b> and more words", "Reachable at ", "host.local"],
    ["Reachable at <b>host.local</b>", "Reachable at ", "host.local"],
    ["<b>bold only</b>", "", "bold only"],
    ["no bold part at all", "no bold part at all", ""],
    ["", "", ""],
    ["open <b>never closed", "open ", "never closed"],
  ])("detail text %j shows %j plain and %j bold", (text, plain, bold) => {
    expect(splitDetailText(text)).toEqual({ plain, bold });
  });

  it("shows the identity with the bold part and nothing after it", async () => {
    const { w, server, text } = await myDevicePage();
    await server("started");
    await server(
      "updateServerDetails",
      Value.list([Value.string("ada-laptop"), Value.string("Reachable at <b>10.1.2.3</b> or not")]),
    );
    expect(text("myDeviceName")).toBe("ada-laptop");
    expect(text("myDeviceDetailLine")).toBe("Reachable at 10.1.2.3");
    expect(text("myDeviceDetailBold")).toBe("10.1.2.3");
    await server(
      "updateServerDetails",
      Value.list([Value.string("ada-laptop"), Value.string("Starting")]),
    );
    expect(text("myDeviceDetailLine")).toBe("Starting");
    expect(w.key("myDeviceDetailBold")).toBeNull();
  });

  it("lists connections with a disconnect per row; the last one gone shows the empty panel", async () => {
    const { w, server } = await myDevicePage();
    await server("started");
    expect(w.key("myDeviceNoConnections")?.textContent).toBe("You will see active sessions here");
    await server("updateConnectionInfo", connChange(true, conn(1)));
    await server("updateConnectionInfo", connChange(true, conn(2)));
    expect(w.key("myDeviceNoConnections")).toBeNull();
    expect(w.key("myDeviceConnAddress1")?.textContent).toBe("viewer2.example");
    await w.click("myDeviceDisconnect1");
    const sent = w.native.sentOn(SERVER_UI_CB).filter((s) => s.method === "disconnect");
    expect(sent.map((s) => asList(s.args).map(asText))).toEqual([
      ["10.0.0.2::50000", "10.0.0.100::5900"],
    ]);
    await server("updateConnectionInfo", connChange(false, conn(1)));
    expect(w.key("myDeviceConnAddress0")?.textContent).toBe("viewer2.example");
    await server("updateConnectionInfo", connChange(false, conn(2)));
    expect(w.key("myDeviceConnAddress0")).toBeNull();
    expect(w.key("myDeviceNoConnections")).not.toBeNull();
  });

  it("has the three sections as tabs, the first chosen, and the events on the second", async () => {
    const { w, server, text } = await myDevicePage();
    await server("started");
    expect(w.key("myDeviceInformationTabbed")).not.toBeNull();
    const tabs = [...document.querySelectorAll('[role="tab"]')];
    expect(tabs.map((t) => t.textContent)).toEqual([
      "Active connections",
      "Notifications",
      "Device diagnostics",
    ]);
    expect(tabs.map((t) => t.getAttribute("aria-selected"))).toEqual(["true", "false", "false"]);
    await w.click("myDeviceTab_notifications");
    expect(text("myDeviceNoNotifications")).toBe("No notifications yet...");
    const event = Value.map(
      [
        ["id", Value.string("e1")],
        ["title", Value.string("Printing is unavailable")],
        ["desc", Value.string("No printer queue")],
        ["solution", Value.string("")],
        ["severity", Value.int32(1)],
        ["recovery", Value.int32(0)],
      ].map(([k, v]) => [Value.string(k as string), v as ChannelValue] as const),
    );
    await server("updateEvents", Value.map([[Value.string("e1"), event]]));
    expect(w.key("myDeviceNoNotifications")).toBeNull();
    expect(w.page.getByText("Printing is unavailable")).toBeTruthy();
  });

  it("shows the Passjoin panel only while the server offers Passjoin and it is enabled", async () => {
    const { w, server } = await myDevicePage();
    await server("started");
    expect(w.key("myDevicePassjoin")).not.toBeNull();
    await server("passjoinFeatureEnabled", Value.bool(false));
    expect(w.key("myDevicePassjoin")).toBeNull();
    await server("passjoinFeatureEnabled", Value.bool(true));
    await server(
      "passjoinInboundEnableChanged",
      Value.list([Value.bool(false), Value.bool(false)]),
    );
    expect(w.key("myDevicePassjoin")).toBeNull();
  });

  it.each([
    ["", "/home/ada/tolmarserverstatus.txt"],
    ["Server: running\nListening: 5900", null],
  ])("saves the report %j through the save panel, offering only txt", async (report, path) => {
    const { w, server, requests } = await myDevicePage();
    w.native.answer(FILE_CHOOSER_CHANNEL, "getSavePath", () =>
      ok(path === null ? NULL : Value.string(path)),
    );
    await server("started");
    await server("updateDiagnostics", Value.string(report));
    await w.click("myDeviceTab_diagnostics");
    expect(w.key("myDeviceDiagnosticsText")?.textContent).toBe(report);
    await w.click("myDeviceSaveDiagnostics");
    const calls = w.native.sentOn(FILE_CHOOSER_CHANNEL);
    // The native side writes the content only once the path is confirmed.
    expect(calls).toHaveLength(1);
    const arg = (k: string) => mapGet(calls[0]!.args, Value.string(k))!;
    expect(asText(arg("suggestedName"))).toBe("tolmarserverstatus.txt");
    expect(asText(arg("content"))).toBe(report);
    expect(asList(arg("acceptedExtensions")).map(asText)).toEqual(["txt"]);
    await w.click("myDeviceResetServices");
    expect(requests()).toContain("resetServices");
  });
});
