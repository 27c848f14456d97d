import { useState } from "react";
import { NavigatorKey, type AppEngine } from "./app_engine";
import { AppFrame } from "./app_frame";
import { runRootControl, type RootControl } from "./app_root";
import { ConnectedViewerAppProviders } from "./connected_viewer_app_providers";
import { ThemeModel } from "./model/theme_model";
import { ConnectedViewer } from "./session/connected_viewer";
import { initialiseTolmarModules, initWindow } from "./tolmar_modules";

// A session window's application object: its only page is the session.
export function ConnectedViewerApp({ engine }: { engine: AppEngine }) {
  useState(() => (engine.desktopNavigatorKey = new NavigatorKey()));
  const Providers = ConnectedViewerAppProviders.ensureInitialized(engine).providers;
  return (
    <Providers>
      <AppFrame navigatorKey={engine.desktopNavigatorKey}>
        <ConnectedViewer engine={engine} />
      </AppFrame>
    </Providers>
  );
}

// A window whose native side fails a step still runs its session page.
async function logged(engine: AppEngine, what: string, step: Promise<unknown>): Promise<void> {
  try {
    await step;
  } catch (e) {
    engine.log(`${what}:`, e);
  }
}

async function announce(models: ConnectedViewerAppProviders): Promise<void> {
  await models.multiWindowManager.sendExtraDecoration();
  await models.multiWindowManager.windowCreated();
}

// The first session window of a connection.
export async function runConnectedViewerApp(
  engine: AppEngine,
  container: Element,
): Promise<RootControl> {
  const models = ConnectedViewerAppProviders.ensureInitialized(engine);
  // In this task, with the other models: the theme is among the host's
  // first messages.
  const theme = new ThemeModel(engine.messenger);
  await logged(engine, "Extra decoration", models.multiWindowManager.sendExtraDecoration());
  // The answer to startApp is read before the first render holds the
  // page's thread: the window maps meanwhile.
  await initialiseTolmarModules(engine);
  return runRootControl(container, engine, <ConnectedViewerApp engine={engine} />, theme);
}

// A further session window: the native application already runs, and the
// window stays where the native side placed it.
export async function showConnectedViewerSubWindow(
  engine: AppEngine,
  container: Element,
  id: number,
): Promise<RootControl> {
  const models = ConnectedViewerAppProviders.ensureInitialized(engine);
  const theme = new ThemeModel(engine.messenger);
  await logged(engine, "Window", initWindow(engine, false));
  engine.windowId = id;
  await logged(engine, "Window creation", announce(models));
  return runRootControl(container, engine, <ConnectedViewerApp engine={engine} />, theme);
}
