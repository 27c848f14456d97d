import { describe, expect, it } from "vitest";
import { NULL, Value, type ChannelValue } from "../../engine/channel_value";
import { ConnectAppProviders } from "../../connect_app_providers";
import { ConnectedViewerAppProviders } from "../../connected_viewer_app_providers";
import { ZitherCommsFactory } from "../../test_driver/zither_comms_factory";
import { KeepwayModel } from "../../device_list/keepway_model";
import { FakeAddressBook, abUuid, fakeNative, testEngine } from "../../tests/fake_native";
import { AboutDlgModel } from "../about_dlg_model";
import { ThemeModel } from "../theme_model";

// Every channel a window listens on, with the models of both kinds of window.
function windows() {
  const main = fakeNative();
  const mainEngine = testEngine(main);
  const mainModels = ConnectAppProviders.ensureInitialized(mainEngine);
  const mainTheme = new ThemeModel(main);
  new ZitherCommsFactory(main, document, () => {});
  // The plug-in's events reach a window once it has used the window manager.
  void mainEngine.windowManager;
  const session = fakeNative();
  const sessionEngine = testEngine(session);
  ConnectedViewerAppProviders.ensureInitialized(sessionEngine);
  new ThemeModel(session);
  new ZitherCommsFactory(session, document, () => {});
  return { main, mainModels, mainTheme, session };
}

const nullAnswer = { kind: "success", value: NULL };
const error = (message: string) => ({ kind: "error", code: "error", message, details: NULL });

describe("channel dispatch", () => {
  it.each([
    ["main", "com.tessaly.connect/abAppCh"],
    ["main", "com.tessaly.connect/serverUi"],
    ["main", "com.tessaly.viewer/aboutDlg"],
    ["main", "com.tessaly.connect/signInChannel"],
    ["main", "com.tessaly.viewer/passjoin"],
    ["main", "com.tessaly.connect/obConns"],
    ["main", "com.tessaly.connect/ibConns"],
    ["main", "com.tessaly.connect/keepwayFromNative"],
    ["main", "com.tessaly.connect/isBusyChannel"],
    ["main", "com.tessaly.viewer/orrin_window_manager_channel"],
    ["main", "com.tessaly.viewer/muiCommsTestChannel"],
    ["session", "com.tessaly.viewer/desktopWindow"],
    ["session", "com.tessaly.viewer/multiWindowManagerCh"],
    ["session", "com.tessaly.viewer/orrin_window_manager_channel"],
  ] as const)("an unknown method in the %s window on %s answers null", async (w, channel) => {
    const all = windows();
    await expect(
      (w === "main" ? all.main : all.session).call(channel, "noSuchMethod"),
    ).resolves.toEqual(nullAnswer);
  });

  it.each([
    [
      "com.tessaly.connect/themeCh",
      "Unhandled function noSuchMethod on channel: com.tessaly.connect/themeCh",
    ],
    [
      "com.tessaly.connect/orrinMasterPasswordGet",
      "Unhandled message on channel com.tessaly.connect/orrinMasterPasswordGet",
    ],
  ])("an unknown method on %s fails", async (channel, message) => {
    await expect(windows().main.call(channel, "noSuchMethod")).resolves.toEqual(error(message));
  });

  it("switches every window's theme, each by its own call", async () => {
    const { main, session, mainTheme } = windows();
    const sessionTheme = new ThemeModel(session);
    for (const native of [main, session])
      await expect(
        native.call("com.tessaly.connect/themeCh", "updateTheme", Value.int64(2n)),
      ).resolves.toEqual(nullAnswer);
    expect([mainTheme.themeMode, sessionTheme.themeMode]).toEqual(["dark", "dark"]);
  });

  it.each([
    ["an index past the modes", Value.int32(3)],
    ["a negative index", Value.int32(-1)],
    ["a text", Value.string("1")],
    ["null", NULL],
  ])("updateTheme with %s fails and keeps the mode", async (_, arg: ChannelValue) => {
    const { main, mainTheme } = windows();
    await main.call("com.tessaly.connect/themeCh", "updateTheme", Value.int32(1));
    const reply = await main.call("com.tessaly.connect/themeCh", "updateTheme", arg);
    expect(reply.kind).toBe("error");
    expect(mainTheme.themeMode).toBe("light");
  });

  it("fills the About dialog's texts and refuses other kinds", async () => {
    const { main, mainModels } = windows();
    const about = mainModels.models.get(AboutDlgModel);
    let notified = 0;
    about.subscribe(() => notified++);
    await main.call("com.tessaly.viewer/aboutDlg", "setTitle", Value.string("About"));
    await main.call("com.tessaly.viewer/aboutDlg", "setHtml", Value.string("<p>v1</p>"));
    const wrong = await main.call("com.tessaly.viewer/aboutDlg", "setHtml", Value.int32(1));
    expect(wrong.kind).toBe("error");
    expect([about.title, about.html, notified]).toEqual(["About", "<p>v1</p>", 2]);
  });

  it("hands the address book's device list to the main window's device list", async () => {
    const { main, mainModels } = windows();
    const keepway = mainModels.models.get(KeepwayModel);
    const device = FakeAddressBook.deviceMap({ uuid: abUuid(1), name: "office" });
    const from = "com.tessaly.connect/keepwayFromNative";
    await expect(main.call(from, "updateServerList", Value.list([device]))).resolves.toEqual(
      nullAnswer,
    );
    const wrong = await main.call(from, "updateServerList", device);
    expect(wrong.kind).toBe("error");
    expect(keepway.servers.map((d) => d.name)).toEqual(["office"]);
  });
});
