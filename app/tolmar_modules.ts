import { startApp } from "./engine/host_page";
import type { AppEngine } from "./app_engine";
import type { Size } from "./utils/geometry";

// Lets the native application start, and shows the window once it has
// answered. Resolves once the answer is in and the window's calls are sent:
// a caller that waits for it before its first render has the window map
// while the page renders.
export async function initialiseTolmarModules(
  engine: AppEngine,
  minWindowSize?: Size,
): Promise<void> {
  try {
    await startApp(engine.messenger);
  } catch (e) {
    engine.log("Start of the native application:", e);
    return;
  }
  initWindow(engine, true, minWindowSize).catch((e) => engine.log("Showing the window:", e));
}

export async function initWindow(
  engine: AppEngine,
  centre: boolean,
  minWindowSize?: Size,
): Promise<void> {
  const wm = engine.windowManager;
  // Sent at once: the native side takes them in order, and none waits for
  // the page's thread, busy with its first render, to read an answer.
  const calls: Promise<void>[] = [];
  if (centre) calls.push(wm.setAlignment());
  if (minWindowSize) calls.push(wm.setMinimumSize(minWindowSize));
  calls.push(wm.show(), wm.focus());
  await Promise.all(calls);
}
