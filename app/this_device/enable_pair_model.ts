import { asBool, asList, ChannelValueError, type ChannelValue } from "../engine/channel_value";
import { Model } from "../model/model";

// A parameter's enabled flag and whether a policy set it, as the native
// side sends them (a list of two booleans).
export class EnablePairModel extends Model {
  private enabled = true;
  private byPolicy = false;

  get isEnabled(): boolean {
    return this.enabled;
  }

  get isSetByPolicy(): boolean {
    return this.byPolicy;
  }

  protected applyEnablePair(args: ChannelValue): void {
    const [enabled, byPolicy] = asList(args);
    if (!enabled || !byPolicy) throw new ChannelValueError("Expected two booleans");
    const e = asBool(enabled);
    const p = asBool(byPolicy);
    if (e === this.enabled && p === this.byPolicy) return;
    this.enabled = e;
    this.byPolicy = p;
    this.notify();
  }
}
