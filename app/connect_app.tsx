import { useState } from "react";
import { NavigatorKey, type AppEngine } from "./app_engine";
import { AppFrame } from "./app_frame";
import { ConnectAppHome } from "./navigation/connect_app_home";
import { ConnectAppProviders } from "./connect_app_providers";
import { ConnectAppNavigationService } from "./navigation/connect_app_navigation_service";
import { runRootControl, type RootControl } from "./app_root";
import { initialiseTolmarModules } from "./tolmar_modules";

export const MAIN_WINDOW_MIN_SIZE = { width: 1280, height: 720 };

// The main window's application object.
export function ConnectApp({ engine }: { engine: AppEngine }) {
  const [navigationService] = useState(() => {
    engine.desktopNavigatorKey = new NavigatorKey();
    return new ConnectAppNavigationService();
  });
  const Providers = ConnectAppProviders.ensureInitialized(engine).providers;
  return (
    <Providers navigationService={navigationService}>
      <AppFrame>
        <ConnectAppHome />
      </AppFrame>
    </Providers>
  );
}

export function runConnectApp(engine: AppEngine, container: Element): RootControl {
  ConnectAppProviders.ensureInitialized(engine);
  void initialiseTolmarModules(engine, MAIN_WINDOW_MIN_SIZE);
  return runRootControl(container, engine, <ConnectApp engine={engine} />);
}
