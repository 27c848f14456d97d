import { NULL } from "../engine/channel_value";
import { MethodChannel } from "../engine/method_channel";
import { oncePerEngine, type AppEngine } from "../app_engine";
import type { OrrinWindowListener } from "../utils/orrin_window_manager";
import type { CDesktopModel } from "./c_desktop_model";

export const KEYBOARD_SHORTCUTS_CHANNEL = "com.tessaly.connect/keyboardShortcuts";

const XK_CONTROL_L = 0xffe3;
const XK_ISO_LEVEL3_SHIFT = 0xfe03;

export class KeyboardShortcut {
  constructor(
    readonly name: string,
    readonly isEnabled: () => boolean,
    readonly action: () => void,
  ) {}

  invoke(): void {
    this.action();
  }
}

// The window's named shortcuts, in the order they were first registered;
// a later registration of a name replaces the earlier entry.
export class ShortcutTable {
  private readonly entries = new Map<string, KeyboardShortcut>();

  add(shortcut: KeyboardShortcut): void {
    this.entries.set(shortcut.name, shortcut);
  }

  get(name: string): KeyboardShortcut | undefined {
    return this.entries.get(name);
  }

  get names(): string[] {
    return [...this.entries.keys()];
  }
}

// One table for the whole window engine.
export const shortcutTable = oncePerEngine(() => new ShortcutTable());

// Runs the shortcuts the native side recognised, while the window has the
// focus; anything else is dropped.
export class KeyboardShortcuts implements OrrinWindowListener {
  isWindowFocused = true;
  private readonly channel: MethodChannel;
  private readonly table: ShortcutTable;

  constructor(
    private readonly engine: AppEngine,
    desktop: CDesktopModel,
  ) {
    this.table = shortcutTable(engine);
    new SpecialKeyShortcuts(engine, desktop);
    new WindowShortcuts(engine);
    engine.windowManager.addListener(this);
    this.channel = new MethodChannel(engine.messenger, KEYBOARD_SHORTCUTS_CHANNEL);
    // The method name is the shortcut; every name is answered with no
    // value, known or not.
    this.channel.setFallbackHandler((method) => {
      this.run(method);
      return NULL;
    });
  }

  static addShortcut(engine: AppEngine, shortcut: KeyboardShortcut): void {
    shortcutTable(engine).add(shortcut);
  }

  onWindowFocus(): void {
    this.isWindowFocused = true;
  }

  onWindowBlur(): void {
    this.isWindowFocused = false;
  }

  run(name: string): void {
    if (!this.isWindowFocused) return;
    const shortcut = this.table.get(name);
    if (shortcut && shortcut.isEnabled()) shortcut.invoke();
  }

  dispose(): void {
    this.engine.windowManager.removeListener(this);
    this.channel.dispose();
  }
}

// Keys a local keyboard may lack, sent as a press and release.
export class SpecialKeyShortcuts {
  constructor(engine: AppEngine, desktop: CDesktopModel) {
    const press = (keysym: number) => () => {
      desktop.keyDown(keysym, keysym);
      desktop.keyUp(keysym);
    };
    const always = () => true;
    KeyboardShortcuts.addShortcut(
      engine,
      new KeyboardShortcut("ctrlKey", always, press(XK_CONTROL_L)),
    );
    KeyboardShortcuts.addShortcut(
      engine,
      new KeyboardShortcut("altKey", always, press(XK_ISO_LEVEL3_SHIFT)),
    );
  }
}

export class WindowShortcuts {
  constructor(engine: AppEngine) {
    const wm = () => engine.windowManager;
    const always = () => true;
    const run = (what: () => Promise<void>) => () => {
      what().catch((e) => engine.log("Window shortcut:", e));
    };
    KeyboardShortcuts.addShortcut(
      engine,
      new KeyboardShortcut(
        "maximise",
        always,
        run(() => wm().maximise()),
      ),
    );
    KeyboardShortcuts.addShortcut(
      engine,
      new KeyboardShortcut(
        "minimise",
        always,
        run(() => wm().minimise()),
      ),
    );
    KeyboardShortcuts.addShortcut(
      engine,
      new KeyboardShortcut(
        "restore",
        always,
        run(() => wm().restore()),
      ),
    );
  }
}
