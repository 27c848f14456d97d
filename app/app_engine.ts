// What one interface engine (one window) shares among its models: the
// messenger to the native side, the window id, the window plug-in, the
// preferences and the navigator key. Engines share nothing with each other.
import type { Messenger } from "./engine/messenger";
import { OrrinWindowManager } from "./utils/orrin_window_manager";

export interface PreferencesStore {
  // null when the key is not stored.
  getBool(key: string): Promise<boolean | null>;
  setBool(key: string, value: boolean): Promise<void>;
  // null when the key is not stored or holds no integer.
  getInt(key: string): Promise<number | null>;
  setInt(key: string, value: number): Promise<void>;
  // null when the key is not stored or holds no number; whole numbers count.
  getDouble(key: string): Promise<number | null>;
  setDouble(key: string, value: number): Promise<void>;
  // null when the key is not stored or holds no text.
  getString(key: string): Promise<string | null>;
  // null when the key is not stored or holds anything but a list of texts.
  getStringList(key: string): Promise<string[] | null>;
  setStringList(key: string, value: readonly string[]): Promise<void>;
  remove(key: string): Promise<void>;
  // Called once when writes start failing (a full disk), again only after
  // one has succeeded in between. A store that cannot fail has none.
  setSaveFailedHandler?(handler: () => void): void;
}

// Preferences kept in memory, for a page without a native store.
export class MemoryPreferences implements PreferencesStore {
  constructor(private readonly values: Record<string, unknown> = {}) {}
  async getBool(key: string): Promise<boolean | null> {
    const v = this.values[key];
    return typeof v === "boolean" ? v : null;
  }
  async setBool(key: string, value: boolean): Promise<void> {
    this.values[key] = value;
  }
  async getInt(key: string): Promise<number | null> {
    const v = this.values[key];
    return typeof v === "number" && Number.isInteger(v) ? v : null;
  }
  async setInt(key: string, value: number): Promise<void> {
    this.values[key] = Math.trunc(value);
  }
  async getDouble(key: string): Promise<number | null> {
    const v = this.values[key];
    return typeof v === "number" && Number.isFinite(v) ? v : null;
  }
  async setDouble(key: string, value: number): Promise<void> {
    this.values[key] = value;
  }
  async getString(key: string): Promise<string | null> {
    const v = this.values[key];
    return typeof v === "string" ? v : null;
  }
  async getStringList(key: string): Promise<string[] | null> {
    const v = this.values[key];
    return Array.isArray(v) && v.every((e) => typeof e === "string") ? [...v] : null;
  }
  async setStringList(key: string, value: readonly string[]): Promise<void> {
    this.values[key] = [...value];
  }
  async remove(key: string): Promise<void> {
    delete this.values[key];
  }
}

// Identifies the navigator of the window's application object; a new key
// each time an application object initialises.
export class NavigatorKey {}

export interface AppEngineOptions {
  messenger: Messenger;
  // null: the engine has no window view, so there is no pixel ratio.
  pixelRatio?: () => number | null;
  preferences?: PreferencesStore;
  log?: (...args: unknown[]) => void;
}

export class AppEngine {
  readonly messenger: Messenger;
  readonly preferences: PreferencesStore;
  readonly log: (...args: unknown[]) => void;
  readonly pixelRatio: () => number | null;
  // 0 unless the engine was started as a further session window.
  windowId = 0;
  desktopNavigatorKey = new NavigatorKey();
  // Created on first use: its event handler goes in at that moment.
  private windowManagerInstance: OrrinWindowManager | null = null;

  constructor(options: AppEngineOptions) {
    this.messenger = options.messenger;
    this.preferences = options.preferences ?? new MemoryPreferences();
    this.log = options.log ?? console.error;
    this.pixelRatio =
      options.pixelRatio ??
      (() => (typeof window !== "undefined" && window.devicePixelRatio) || null);
  }

  get windowManager(): OrrinWindowManager {
    this.windowManagerInstance ??= new OrrinWindowManager(this.messenger, this.pixelRatio);
    return this.windowManagerInstance;
  }

  get hasWindowManager(): boolean {
    return this.windowManagerInstance !== null;
  }
}

// One value per engine, made on first request: the engine-wide variables
// of a window (its model sets) without globals shared between engines.
export function oncePerEngine<T>(make: (engine: AppEngine) => T): (engine: AppEngine) => T {
  const made = new WeakMap<AppEngine, T>();
  return (engine) => {
    if (!made.has(engine)) made.set(engine, make(engine));
    return made.get(engine) as T;
  };
}
