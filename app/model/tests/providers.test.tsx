import { afterEach, describe, expect, it } from "vitest";
import { act, render, screen, cleanup } from "@testing-library/react";
import { Value } from "../../engine/channel_value";
import { ConnectAppProviders } from "../../connect_app_providers";
import { ConnectedViewerAppProviders } from "../../connected_viewer_app_providers";
import { NotificationsModel } from "../notifications_model";
import { MyDeviceActiveConnectionsModel } from "../../this_device/my_device_active_connections_model";
import { MyDeviceOtherWaysToConnectModel } from "../../this_device/my_device_other_ways_to_connect_model";
import { MyDeviceModel } from "../../this_device/my_device_model";
import { SignInModel } from "../../account/sign_in_model";
import { ConnectAppNavigationService } from "../../navigation/connect_app_navigation_service";
import { OrrinAppComms } from "../../orrin_app_comms";
import { AppNavigationViewModel } from "../../navigation/app_navigation_view_model";
import { InboundSettingsModel } from "../../settings/inbound_settings_model";
import { MessageBus } from "../message_bus";
import { useProvided } from "../model_providers";
import { MultiWindowManager } from "../../multi_window/multi_window_manager";
import { fakeNative, methodsOn, testEngine } from "../../tests/fake_native";

afterEach(cleanup);

const names = (p: { models: { models: readonly { type: { name: string } }[] } }) =>
  p.models.models.map((m) => m.type.name);

describe("main-window models", () => {
  it("are built once, in the fixed order", () => {
    const engine = testEngine(fakeNative());
    const models = ConnectAppProviders.ensureInitialized(engine);
    expect(ConnectAppProviders.ensureInitialized(engine)).toBe(models);
    expect(names(models)).toEqual([
      "AppNavigationViewModel",
      "SignInModel",
      "SaveFailureNotice",
      "NotificationsModel",
      "KeepwayModel",
      "DeviceDragModel",
      "KeepwayListViewModel",
      "KeepwayGridViewModel",
      "SearchMenuModel",
      "ScopesModel",
      "NavBarModel",
      "MyDeviceModel",
      "MyDeviceActiveConnectionsModel",
      "MyDeviceDiagnosticsModel",
      "MyDevicePassjoinModel",
      "MyDeviceDetailsModel",
      "MyDeviceOtherWaysToConnectModel",
      "AbBkModel",
      "FirstRunTipsController",
      "PassjoinViewModel",
      "AccountOverlayViewModel",
      "PortalModel",
      "DeviceSettingsModel",
      "OutboundSettingsModel",
      "InboundSettingsModel",
      "InboundUsersAndPermsModel",
      "InboundAuthModel",
      "AboutDlgModel",
      "SideBarViewModel",
      "FavoritesModel",
      "ObConnsModel",
      "IbConnsModel",
    ]);
  });

  it("tell the three listeners of this device's server in order", async () => {
    const native = fakeNative();
    const models = ConnectAppProviders.ensureInitialized(testEngine(native));
    const my = models.models.models.find((m) => m.type === MyDeviceModel)!
      .instance as MyDeviceModel;
    expect(my.myDeviceOnListeners.map((l) => l.constructor)).toEqual([
      NotificationsModel,
      MyDeviceActiveConnectionsModel,
      MyDeviceOtherWaysToConnectModel,
    ]);
    await native.call("com.tessaly.connect/serverUi", "started");
    // The notifications model keeps its events while the server runs; the others follow the flag.
    const followers = my.myDeviceOnListeners.slice(1) as MyDeviceActiveConnectionsModel[];
    expect(followers.every((l) => l.isMyDeviceOn)).toBe(true);
  });

  it("resolve configuration events on the shared serverUi table", async () => {
    const native = fakeNative();
    const models = ConnectAppProviders.ensureInitialized(testEngine(native));
    await native.call(
      "com.tessaly.connect/serverUi",
      "configEventResolve",
      Value.string("connections"),
    );
    expect(models.models.get(AppNavigationViewModel).currentPage).toBe("inboundSettings");
    // The server's "connections" section is its proxy page, loaded through "initConfig".
    expect(models.models.get(InboundSettingsModel).pendingCategory).toBe("inProxy");
    expect(methodsOn(native, "com.tessaly.connect/serverUiCb")).toContain("initConfig");
  });

  it("are handed to screens by type, which rebuild when a model notifies", async () => {
    const native = fakeNative();
    const models = ConnectAppProviders.ensureInitialized(testEngine(native));
    const nav = new ConnectAppNavigationService();
    function Status() {
      const signIn = useProvided(SignInModel);
      const comms = useProvided(OrrinAppComms);
      const service = useProvided(ConnectAppNavigationService);
      return (
        <p>
          {signIn.isSignedIn ? "in" : "out"}{" "}
          {comms === models.orrinAppComms && service === nav ? "ok" : "wrong"}
        </p>
      );
    }
    render(
      <models.providers navigationService={nav}>
        <Status />
      </models.providers>,
    );
    expect(screen.getByText("out ok")).toBeTruthy();
    await act(() =>
      native.call(
        "com.tessaly.connect/signInChannel",
        "signInSignedIn",
        Value.list([Value.string("ada@example.com")]),
      ),
    );
    expect(screen.getByText("in ok")).toBeTruthy();
  });
});

describe("session-window models", () => {
  it("are built once, in the fixed order, the window model listening to window events", async () => {
    const native = fakeNative();
    const engine = testEngine(native);
    const models = ConnectedViewerAppProviders.ensureInitialized(engine);
    expect(ConnectedViewerAppProviders.ensureInitialized(engine)).toBe(models);
    expect(names(models)).toEqual([
      "PreConnectionViewModel",
      "DesktopCanvasModel",
      "FullScreenModel",
      "ScalingModel",
      "MonitorSelectModel",
      "ChatModel",
      "ToolbarItemsModel",
      "SessionInfoModel",
      "FileManagerModel",
      "ScreenRecorderModel",
      "BkzModel",
      "RebootModel",
      "ElevateModel",
      "DisconnectDialogViewModel",
      "InteractiveTextModel",
      "AudioSettingsModel",
      "ElevationModel",
      "MsgBoxModel",
      "DesktopWindowModel",
      "DeviceSettingsModel",
      "SendPasswordKeystrokesModel",
      "SendClipboardKeystrokesModel",
      "BumpScrollSpeedModel",
    ]);
    await native.call("com.tessaly.viewer/orrin_window_manager_channel", "blur");
    expect(models.desktopWindowModel.isFocused).toBe(false);
  });

  it("share the window's one message bus", () => {
    const models = ConnectedViewerAppProviders.ensureInitialized(testEngine(fakeNative()));
    const withBus = models.models.models
      .map((m) => m.instance as { bus?: MessageBus })
      .filter((m) => m.bus);
    expect(withBus.length).toBe(3);
    expect(withBus.every((m) => m.bus === models.messageBus)).toBe(true);
  });

  it("offer the bus and the multi-window manager to screens", () => {
    const models = ConnectedViewerAppProviders.ensureInitialized(testEngine(fakeNative()));
    function Probe() {
      const ok =
        useProvided(MessageBus) === models.messageBus &&
        useProvided(MultiWindowManager) === models.multiWindowManager;
      return <p>{ok ? "provided" : "missing"}</p>;
    }
    render(
      <models.providers>
        <Probe />
      </models.providers>,
    );
    expect(screen.getByText("provided")).toBeTruthy();
  });
});
