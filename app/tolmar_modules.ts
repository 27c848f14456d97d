import { startApp } from "./engine/host_page";
import type { AppEngine } from "./app_engine";
import type { Size } from "./utils/geometry";

// Lets the native application start, and shows the window once it has
// answered. Not awaited by the caller: the root control runs meanwhile.
export function initialiseTolmarModules(engine: AppEngine, minWindowSize?: Size): Promise<void> {
  return startApp(engine.messenger)
    .then(() => initWindow(engine, true, minWindowSize))
    .catch((e) => engine.log("Start of the native application:", e));
}

export async function initWindow(
  engine: AppEngine,
  centre: boolean,
  minWindowSize?: Size,
): Promise<void> {
  const wm = engine.windowManager;
  if (centre) await wm.setAlignment();
  if (minWindowSize) await wm.setMinimumSize(minWindowSize);
  await wm.show();
  await wm.focus();
}
