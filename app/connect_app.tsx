import { useState } from "react";
import { NavigatorKey, type AppEngine } from "./app_engine";
import { AppFrame } from "./app_frame";
import { ConnectAppProviders } from "./connect_app_providers";
import {
  ConnectAppNavigationService,
  Navigator,
  type RouteObject,
} from "./navigation/connect_app_navigation_service";
import {
  NavigatorView,
  SignInDialogRoute,
  VIEWER_SCREEN_ROUTE,
  ViewerScreenRoute,
} from "./navigation/connect_app_navigation_routes";
import { runRootControl, type RootControl } from "./app_root";
import { ViewerScreen } from "./page/viewer_screen";
import { initialiseTolmarModules } from "./tolmar_modules";

export const MAIN_WINDOW_MIN_SIZE = { width: 1280, height: 720 };

// The main window's application object.
export function ConnectApp({ engine }: { engine: AppEngine }) {
  const [{ navigationService, navigator }] = useState(() => {
    engine.desktopNavigatorKey = new NavigatorKey();
    const routes: RouteObject[] = [];
    const service = new ConnectAppNavigationService(routes);
    routes.push(new SignInDialogRoute(service), new ViewerScreenRoute(() => <ViewerScreen />));
    const generator = service.generator;
    const nav = new Navigator((s) => generator.onGenerateRoute(s), [service.observer]);
    service.attach(nav);
    // The frame's route is the first on the stack.
    void nav.pushNamed(VIEWER_SCREEN_ROUTE);
    return { navigationService: service, navigator: nav };
  });
  const Providers = ConnectAppProviders.ensureInitialized(engine).providers;
  return (
    <Providers navigationService={navigationService}>
      <AppFrame navigatorKey={engine.desktopNavigatorKey}>
        <NavigatorView navigator={navigator} />
      </AppFrame>
    </Providers>
  );
}

export function runConnectApp(engine: AppEngine, container: Element): RootControl {
  ConnectAppProviders.ensureInitialized(engine);
  void initialiseTolmarModules(engine, MAIN_WINDOW_MIN_SIZE);
  return runRootControl(container, engine, <ConnectApp engine={engine} />);
}
