import { NULL } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { asInteger } from "../utils/channel_args";
import { Model } from "./model";

export const THEME_CHANNEL = "com.tessaly.connect/themeCh";

export type ThemeMode = "system" | "light" | "dark";
const MODES: readonly ThemeMode[] = ["system", "light", "dark"];

// The window's theme mode, set by the native side.
export class ThemeModel extends Model {
  private mode: ThemeMode = "system";
  private readonly channel: MethodChannel;

  constructor(messenger: Messenger) {
    super();
    this.channel = new MethodChannel(messenger, THEME_CHANNEL, {
      errorText: (method) => `Unhandled function ${method} on channel: ${THEME_CHANNEL}`,
    });
    this.channel.setHandler("updateTheme", (args) => {
      const mode = MODES[asInteger(args)];
      if (!mode) throw new Error(`No theme mode ${asInteger(args)}`);
      this.setThemeMode(mode);
      return NULL;
    });
  }

  get themeMode(): ThemeMode {
    return this.mode;
  }

  setThemeMode(mode: ThemeMode): void {
    if (mode === this.mode) return;
    this.mode = mode;
    this.notify();
  }

  override dispose(): void {
    this.channel.dispose();
    super.dispose();
  }
}
