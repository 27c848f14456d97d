import type { AppEngine } from "../app_engine";
import { asText, type ChannelValue } from "../engine/channel_value";
import type { ChannelHelperMember } from "../model/channel_helper";
import { SettingsCategoryParamList, type SettingsCategory } from "./settings_categories";
import { SettingsModel } from "./settings_model";

// The settings of one category at a time, loaded through the native bridge:
// choosing a category asks "initConfig", and each "configReady" that
// follows (after the bridge is built and after every edit) reloads it.
export class CategorisedSettingsModel extends SettingsModel {
  private current: SettingsCategory | null = null;
  private pending: SettingsCategory | null = null;
  private completer: ((loaded: boolean) => void) | null = null;
  private logPath: string | null = null;

  constructor(engine: AppEngine, member: ChannelHelperMember) {
    super(engine, member);
    this.channels.setMethodHandler("requestLogLocationResult", (args) => {
      this.logPath = asText(args);
      this.notify();
    });
  }

  get currentCategory(): SettingsCategory | null {
    return this.current;
  }

  get pendingCategory(): SettingsCategory | null {
    return this.pending;
  }

  // The latest "requestLogLocationResult".
  get logFilePath(): string | null {
    return this.logPath;
  }

  // Resolves true once the category's parameters are loaded, false when a
  // later choice superseded this one before they were.
  setCurrentCategory(category: SettingsCategory | null): Promise<boolean> {
    this.completer?.(false);
    const done = new Promise<boolean>((resolve) => {
      this.completer = resolve;
    });
    if (category !== null && category === this.current) {
      // A load of another category still under way now reloads this one.
      this.pending = category;
      this.complete();
      return done;
    }
    this.resetFilterString();
    if (category === null) {
      this.current = null;
      this.complete();
      this.notify();
      return done;
    }
    this.pending = category;
    const resolve = this.completer;
    this.channels.invokeMethod("initConfig").catch((e: unknown) => {
      // No bridge, no "configReady": this choice will not load.
      this.log("initConfig failed:", e);
      if (this.completer === resolve) {
        this.completer = null;
        resolve?.(false);
      }
    });
    return done;
  }

  openLogLocation(): Promise<ChannelValue> {
    return this.channels.invokeMethod("openLogLocation");
  }

  // What a category needs from the native side before its parameters are
  // read; nothing unless a subclass says so.
  protected async requestExtraData(): Promise<void> {}

  protected async configReady(): Promise<void> {
    const loading = this.pending;
    if (loading === null) return;
    // A native side that cannot say more still shows the parameters.
    await this.requestExtraData().catch((e: unknown) => this.log("extra settings data:", e));
    const reply = await this.channels.invokeMethod(
      "requestParams",
      SettingsCategoryParamList.request(loading),
    );
    // Another category was chosen meanwhile: its own "configReady" loads it.
    if (this.pending !== loading) return;
    this.updateParams(reply);
    this.current = loading;
    this.complete();
    this.notify();
  }

  private complete(): void {
    const resolve = this.completer;
    this.completer = null;
    resolve?.(true);
  }
}
