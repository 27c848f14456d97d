import type { ReactNode } from "react";
import { AppEngine, oncePerEngine } from "./app_engine";
import { AbBkModel } from "./device_list/ab_bk_model";
import { AccountOverlayViewModel } from "./account/account_overlay_view_model";
import { DeviceDragModel } from "./device_list/device_drag";
import { FavoritesModel } from "./device_list/favorites_model";
import { IbConnsModel } from "./this_device/ib_conns_model";
import { KeepwayGridViewModel } from "./device_list/keepway_grid_view_model";
import { KeepwayListViewModel } from "./device_list/keepway_list_view_model";
import { KeepwayModel } from "./device_list/keepway_model";
import { MyDeviceActiveConnectionsModel } from "./this_device/my_device_active_connections_model";
import { MyDeviceDetailsModel } from "./this_device/my_device_details_model";
import { MyDeviceDiagnosticsModel } from "./this_device/my_device_diagnostics_model";
import { MyDeviceModel } from "./this_device/my_device_model";
import { MyDeviceOtherWaysToConnectModel } from "./this_device/my_device_other_ways_to_connect_model";
import { MyDevicePassjoinModel } from "./this_device/my_device_passjoin_model";
import { ObConnsModel } from "./this_device/ob_conns_model";
import { PassjoinViewModel } from "./this_device/passjoin_view_model";
import { PortalModel } from "./account/portal_model";
import { ScopesModel } from "./device_list/scopes_model";
import { SearchMenuModel } from "./search/search_menu_model";
import { SignInModel } from "./account/sign_in_model";
import { AbModuleModel } from "./model/ab_module_model";
import { AboutDlgModel } from "./model/about_dlg_model";
import { FirstRunTipsController } from "./model/first_run_tips_controller";
import { ModelProviders, ModelSet, plain } from "./model/model_providers";
import { NavBarModel } from "./model/nav_bar_model";
import { NotificationsModel } from "./model/notifications_model";
import { SaveFailureNotice, saveFailureNoticeOf } from "./model/save_failure_notice";
import { AppNavigationViewModel } from "./navigation/app_navigation_view_model";
import { ConnectAppNavigationService } from "./navigation/connect_app_navigation_service";
import { SideBarViewModel } from "./navigation/side_bar_view_model";
import { OrrinAppComms } from "./orrin_app_comms";
import { DeviceSettingsModel } from "./settings/device_settings_model";
import { InboundAuthModel } from "./settings/inbound_auth_model";
import { InboundSettingsModel } from "./settings/inbound_settings_model";
import { InboundUsersAndPermsModel } from "./settings/inbound_users_and_perms_model";
import { OutboundSettingsModel } from "./settings/outbound_settings_model";
import { ServerConfigEventResolver } from "./settings/server_config_event_resolver";
import { testProbes } from "./test_driver/test_probes";
import { UrlLauncher } from "./utils/url_launcher";

// The main window's models: built once per engine, before the root control,
// in a fixed order (handlers that models install in their constructors are
// in place before "startApp").
export class ConnectAppProviders {
  readonly models: ModelSet;
  readonly orrinAppComms: OrrinAppComms;
  readonly serverConfigEventResolver: ServerConfigEventResolver;
  readonly urlLauncher: UrlLauncher;
  readonly abModule: AbModuleModel;

  static readonly ensureInitialized = oncePerEngine((engine) => new ConnectAppProviders(engine));

  private constructor(private readonly engine: AppEngine) {
    const set = new ModelSet();
    const make = set.make.bind(set);
    const navigation = make(
      AppNavigationViewModel,
      () => new AppNavigationViewModel(engine.messenger),
    );
    make(SignInModel, () => new SignInModel(engine));
    const saveFailure = make(SaveFailureNotice, () => saveFailureNoticeOf(engine));
    engine.preferences.setSaveFailedHandler?.(() => saveFailure.show());
    const notifications = make(NotificationsModel, () => new NotificationsModel(engine.messenger));
    const keepway = make(KeepwayModel, () => new KeepwayModel(engine));
    make(DeviceDragModel, () => new DeviceDragModel());
    make(KeepwayListViewModel, () => new KeepwayListViewModel(engine.preferences, engine.log));
    make(KeepwayGridViewModel, () => new KeepwayGridViewModel(engine.preferences, engine.log));
    make(SearchMenuModel, () => new SearchMenuModel(engine));
    const scopes = make(ScopesModel, () => new ScopesModel(engine.messenger));
    make(NavBarModel, () => new NavBarModel());
    const myDevice = make(MyDeviceModel, () => new MyDeviceModel(engine));
    const activeConnections = make(
      MyDeviceActiveConnectionsModel,
      () => new MyDeviceActiveConnectionsModel(engine),
    );
    make(MyDeviceDiagnosticsModel, () => new MyDeviceDiagnosticsModel(engine));
    make(MyDevicePassjoinModel, () => new MyDevicePassjoinModel(engine));
    make(MyDeviceDetailsModel, () => new MyDeviceDetailsModel(engine));
    const otherWays = make(
      MyDeviceOtherWaysToConnectModel,
      () => new MyDeviceOtherWaysToConnectModel(engine),
    );
    make(AbBkModel, () => new AbBkModel(engine.messenger));
    make(FirstRunTipsController, () => new FirstRunTipsController(engine.preferences, scopes));
    make(PassjoinViewModel, () => new PassjoinViewModel(engine));
    make(AccountOverlayViewModel, () => new AccountOverlayViewModel(false));
    make(PortalModel, () => new PortalModel(engine));
    make(DeviceSettingsModel, () => new DeviceSettingsModel(engine));
    make(OutboundSettingsModel, () => new OutboundSettingsModel(engine));
    const inboundSettings = make(InboundSettingsModel, () => new InboundSettingsModel(engine));
    make(InboundUsersAndPermsModel, () => new InboundUsersAndPermsModel(engine));
    make(InboundAuthModel, () => new InboundAuthModel(engine));
    make(AboutDlgModel, () => new AboutDlgModel(engine.messenger));
    make(SideBarViewModel, () => new SideBarViewModel(engine.preferences));
    make(FavoritesModel, () => new FavoritesModel(engine.messenger, engine.log));
    make(ObConnsModel, () => new ObConnsModel(engine));
    make(IbConnsModel, () => new IbConnsModel(engine));
    this.models = set;
    this.urlLauncher = new UrlLauncher(engine.messenger);
    this.abModule = new AbModuleModel(engine.messenger);

    this.orrinAppComms = new OrrinAppComms(engine, keepway);
    this.serverConfigEventResolver = new ServerConfigEventResolver(
      engine,
      navigation,
      inboundSettings,
    );
    myDevice.myDeviceOnListeners.push(notifications, activeConnections, otherWays);
    // What the device list holds (its names, "" while it loads) and how
    // often it was reloaded, for the interface tests.
    const probes = testProbes(engine.messenger);
    probes.set("keepwayDevices", () =>
      keepway.hasList
        ? keepway
            .getServers()
            .map((d) => d.name)
            .join(" | ")
        : "",
    );
    probes.set("keepwayReloads", () => String(keepway.reloadCount));
  }

  providers = ({
    children,
    navigationService,
  }: {
    children?: ReactNode;
    navigationService: ConnectAppNavigationService;
  }) => (
    <ModelProviders
      models={[
        ...this.models.listening(),
        plain(OrrinAppComms, this.orrinAppComms),
        plain(ConnectAppNavigationService, navigationService),
        plain(AppEngine, this.engine),
        plain(UrlLauncher, this.urlLauncher),
        plain(AbModuleModel, this.abModule),
      ]}
    >
      {children}
    </ModelProviders>
  );
}
