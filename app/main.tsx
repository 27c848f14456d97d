// Entry of the interface code: the host loads this page with the window's
// entry arguments ("isAb", "isConnectedViewer", or "connectedViewerSubWindow"
// and the window id) as repeated "arg" query parameters.
import { AppEngine, type PreferencesStore } from "./app_engine";
import type { RootControl } from "./app_root";
import { installHostMessenger } from "./engine/host_page";
import { loadAppLocalizations, preferredLanguages, resolveLocale } from "./l10n/catalogues";
import { PageMessenger, type HostWindow, type Messenger } from "./engine/messenger";
import { ZitherCommsFactory } from "./test_driver/zither_comms_factory";
import { ChannelPreferences } from "./utils/channel_preferences";

export function entryArgs(search: string): string[] {
  return new URLSearchParams(search).getAll("arg");
}

export type StartMode =
  | { mode: "connectApp" }
  | { mode: "connectedViewerApp" }
  | { mode: "connectedViewerSubWindow"; windowId: number }
  | { mode: "testPage"; page: string; options: readonly string[] }
  | { mode: "none" };

// Only membership counts, and the first match wins; a sub-window's id is
// the element at index 1, in decimal.
export function startMode(args: readonly string[]): StartMode {
  // The host passes this only while the test-features gate is open.
  if (args[0] === "testPage")
    return { mode: "testPage", page: args[1] ?? "", options: args.slice(2) };
  if (args.includes("isAb")) return { mode: "connectApp" };
  if (args.includes("isConnectedViewer")) return { mode: "connectedViewerApp" };
  if (args.includes("connectedViewerSubWindow")) {
    const text = args[1] ?? "";
    const id = Number(text);
    if (!/^-?[0-9]+$/.test(text) || !Number.isSafeInteger(id))
      throw new Error(`No window id in the entry arguments: ${JSON.stringify(text)}`);
    return { mode: "connectedViewerSubWindow", windowId: id };
  }
  return { mode: "none" };
}

// The host's messenger; outside the host one whose calls all fail.
function hostMessenger(): Messenger {
  return installHostMessenger(window) ?? new PageMessenger(window as HostWindow);
}

// What runs a kind of window's screens.
type Screens = (engine: AppEngine, container: Element) => Promise<RootControl> | RootControl | null;

// Each kind of window loads only its own screens: the bundle is split by
// them, and a session window never loads the device list's.
async function screensOf(mode: StartMode): Promise<Screens> {
  switch (mode.mode) {
    case "connectApp": {
      const { runConnectApp } = await import("./connect_app");
      return (engine, container) => runConnectApp(engine, container);
    }
    case "connectedViewerApp": {
      const { runConnectedViewerApp } = await import("./connected_viewer_app");
      return (engine, container) => runConnectedViewerApp(engine, container);
    }
    case "connectedViewerSubWindow": {
      const { showConnectedViewerSubWindow } = await import("./connected_viewer_app");
      return (engine, container) => showConnectedViewerSubWindow(engine, container, mode.windowId);
    }
    case "testPage":
      // Run bundles are built without the test pages (VITE_QTM_TEST_PAGES=0):
      // the branch folds away, and the galleries' chunk with it.
      if (import.meta.env.VITE_QTM_TEST_PAGES === "0")
        throw new Error("This build has no test pages");
      return testPageScreens(mode);
    case "none":
      return () => null;
  }
}

async function testPageScreens(mode: {
  page: string;
  options: readonly string[];
}): Promise<Screens> {
  if (mode.page !== "controls") throw new Error(`No test page ${JSON.stringify(mode.page)}`);
  const page = await import("./page/controls_page");
  return (engine, container) =>
    page.runControlsPage(engine, container, page.testPageOptions(mode.options));
}

// The web view's own menu (Back, Forward, Stop, Reload) is a browser's: a
// right click or the menu key where the page offers no menu of its own
// shows none. Text fields and selected text keep theirs (cut, copy, paste).
const menuGuarded = new WeakSet<Document>();
export function keepBrowserMenuAway(doc: Document): void {
  if (menuGuarded.has(doc)) return;
  menuGuarded.add(doc);
  doc.addEventListener("contextmenu", (e) => {
    const target = e.target;
    if (
      target instanceof Element &&
      target.closest('input, textarea, [contenteditable]:not([contenteditable="false"])')
    )
      return;
    const selection = doc.getSelection();
    if (selection && !selection.isCollapsed) return;
    e.preventDefault();
  });
}

export interface MainOptions {
  messenger?: Messenger;
  container?: Element;
  preferences?: PreferencesStore;
  pixelRatio?: () => number | null;
  log?: (...args: unknown[]) => void;
}

export interface Started {
  engine: AppEngine;
  testLink: ZitherCommsFactory;
  root: RootControl | null;
}

// Resolves once the root control runs (root null: no mode, nothing shown).
export async function main(args: readonly string[], options: MainOptions = {}): Promise<Started> {
  const container = options.container ?? document.getElementById("root");
  if (!container) throw new Error("The page has no root element");
  // Shows which window this page is, for whoever inspects it.
  if (container instanceof HTMLElement) container.dataset["entry"] = args.join(" ");
  keepBrowserMenuAway(container.ownerDocument);
  const messenger = options.messenger ?? hostMessenger();
  // The host's preferences file, so what a window keeps (the toolbar's form
  // and place) lasts from one session to the next.
  const preferences = options.preferences ?? new ChannelPreferences(messenger, options.log);
  const engine = new AppEngine({ ...options, messenger, preferences });
  // In every mode and before anything else, so tests can drive any window.
  const testLink = new ZitherCommsFactory(engine.messenger, document, engine.log);
  let run: Screens = () => null;
  // The user's language arrives beside the screens, before the first render.
  const texts = loadAppLocalizations(resolveLocale(preferredLanguages())).catch((e: unknown) =>
    engine.log("The user's language:", e),
  );
  try {
    [run] = await Promise.all([screensOf(startMode(args)), texts]);
  } finally {
    // The host holds its messages (the test gate's state first) until now.
    if (messenger instanceof PageMessenger) messenger.ready();
  }
  // Its models are made at once, in this same task: they take the host's
  // first messages (a fresh page after its web process ended gets the
  // lasting ones straight away).
  const root = await run(engine, container);
  return { engine, testLink, root };
}

if (document.getElementById("root")?.dataset["autostart"] === "true")
  main(entryArgs(window.location.search)).catch((e) => console.error("Start-up:", e));
