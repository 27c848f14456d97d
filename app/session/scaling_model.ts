import { NULL, Value, ChannelValueError, type ChannelValue } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";
import type { AppLocalizations } from "../l10n/app_localizations";
import { asInteger } from "../utils/channel_args";

export const SCALING_CHANNEL = "com.tessaly.viewer/scalingCh";
export const SET_SCALING_CHANNEL = "com.tessaly.viewer/setScalingCh";

// In wire order: the index is what goes over the channels.
export const SCALING_OPTIONS = ["auto", "actualSize", "fillWidth", "fitWidthAndHeight"] as const;
export type ScalingOptions = (typeof SCALING_OPTIONS)[number];

export const ScalingLocaleExt = {
  localizedString(option: ScalingOptions, l10n: AppLocalizations): string {
    switch (option) {
      case "auto":
        return l10n.scale_automatic;
      case "actualSize":
        return l10n.scale_actual_size;
      case "fillWidth":
        return l10n.scale_fill_width;
      case "fitWidthAndHeight":
        return l10n.scale_fit_width_and_height;
    }
  },
};

function optionAt(args: ChannelValue, allowNone: boolean): ScalingOptions | null {
  const index = asInteger(args);
  if (allowNone && index === -1) return null;
  const option = SCALING_OPTIONS[index];
  if (option === undefined) throw new ChannelValueError(`No scaling option ${index}`);
  return option;
}

// How the remote desktop is scaled into the window; the native side offers
// it and reports the option in force.
export class ScalingModel extends Model {
  private enabled = false;
  // null: the native side reported no option (none is ticked).
  private current: ScalingOptions | null = "auto";
  private readonly incoming: MethodChannel | null = null;
  private readonly outgoing: MethodChannel | null = null;

  constructor(
    messenger?: Messenger,
    private readonly log: (...args: unknown[]) => void = console.error,
  ) {
    super();
    if (!messenger) return;
    this.outgoing = new MethodChannel(messenger, SET_SCALING_CHANNEL);
    this.incoming = new MethodChannel(messenger, SCALING_CHANNEL);
    // -1: the setting in force is none of the four; the control still works.
    this.incoming.setHandler("enable", (args) => {
      const option = optionAt(args, true);
      this.enabled = true;
      this.current = option;
      this.notify();
      return NULL;
    });
    this.incoming.setHandler("updateScaling", (args) => {
      this.current = optionAt(args, true);
      this.notify();
      return NULL;
    });
  }

  get isEnabled(): boolean {
    return this.enabled;
  }

  get scaling(): ScalingOptions | null {
    return this.current;
  }

  setScaling(option: ScalingOptions): void {
    if (option === this.current) return;
    this.current = option;
    this.notify();
    this.outgoing
      ?.invoke("setScaling", Value.int32(SCALING_OPTIONS.indexOf(option)))
      .catch((e) => this.log("setScaling:", e));
  }

  // The "next_scaling" shortcut: wraps round; from no option to the first.
  nextScaling(): void {
    const i = this.current === null ? -1 : SCALING_OPTIONS.indexOf(this.current);
    this.setScaling(SCALING_OPTIONS[(i + 1) % SCALING_OPTIONS.length]!);
  }

  override dispose(): void {
    this.incoming?.dispose();
    super.dispose();
  }
}
