import { NULL, Value, asBool, asList, ChannelValueError } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";
import { asInteger } from "../utils/channel_args";

export const MONITOR_SELECT_CHANNEL = "com.tessaly.viewer/monitorSelectCh";
export const MONITOR_SELECT_ACTIONS_CHANNEL = "com.tessaly.viewer/monitorSelectZitherActions";

// -1 stands for all monitors.
export const ALL_MONITORS = -1;

export type MonitorSelectViewOptions = "single" | "multiView";

// Which remote monitor the session shows, and whether several monitors
// share one window or get one each.
export class MonitorSelectModel extends Model {
  private enabled = false;
  private monitors = 0;
  private selected = ALL_MONITORS;
  private view: MonitorSelectViewOptions = "single";
  private pending: MonitorSelectViewOptions = "single";
  private choosingView = false;
  private readonly incoming: MethodChannel | null = null;
  private readonly actions: MethodChannel | null = null;

  constructor(
    messenger?: Messenger,
    private readonly log: (...args: unknown[]) => void = console.error,
  ) {
    super();
    if (!messenger) return;
    this.actions = new MethodChannel(messenger, MONITOR_SELECT_ACTIONS_CHANNEL);
    this.incoming = new MethodChannel(messenger, MONITOR_SELECT_CHANNEL);
    this.incoming.setHandler("setEnabled", (args) => {
      this.enabled = asBool(args);
      if (!this.enabled) this.selected = ALL_MONITORS;
      this.notify();
      return NULL;
    });
    this.incoming.setHandler("setNumberOfMonitors", (args) => {
      this.monitors = asInteger(args);
      this.notify();
      return NULL;
    });
    // Shows with the next notification.
    this.incoming.setHandler("setCurrentSelection", (args) => {
      const [monitor, multi] = asList(args);
      if (!monitor || !multi) throw new ChannelValueError("Expected [monitor, multi view]");
      const index = asInteger(monitor);
      const view = asBool(multi) ? "multiView" : "single";
      this.selected = index;
      this.view = view;
      return NULL;
    });
  }

  get isEnabled(): boolean {
    return this.enabled;
  }
  get numberOfMonitors(): number {
    return this.monitors;
  }
  get selectedMonitor(): number {
    return this.selected;
  }
  get currentView(): MonitorSelectViewOptions {
    return this.view;
  }
  get pendingView(): MonitorSelectViewOptions {
    return this.pending;
  }
  get isChoosingViewMode(): boolean {
    return this.choosingView;
  }
  get allowMonitorSelection(): boolean {
    return this.enabled && this.monitors > 1;
  }
  // Whether "next monitor" has a meaning: one monitor shown in single view.
  get canSelectNext(): boolean {
    return this.selected !== ALL_MONITORS && this.view === "single";
  }

  setSelectedMonitor(index: number): void {
    if (index === this.selected && !this.choosingView) return;
    this.view = this.pending;
    this.selected = index;
    this.actions
      ?.invoke(
        "selectMonitor",
        Value.list([Value.int32(index), Value.bool(this.pending === "multiView")]),
      )
      .catch((e) => this.log("selectMonitor:", e));
    this.choosingView = false;
    this.notify();
  }

  selectNextMonitor(): void {
    if (!this.canSelectNext) return;
    const next = this.selected + 1;
    this.setSelectedMonitor(next >= this.monitors ? 0 : next);
  }

  setViewMode(view: MonitorSelectViewOptions): void {
    this.pending = view;
    this.choosingView = view !== this.view;
    this.notify();
  }

  // The dialog opens with the view in force.
  finishedChoosingViewMode(): void {
    this.pending = this.view;
    this.choosingView = false;
  }

  override dispose(): void {
    this.incoming?.dispose();
    super.dispose();
  }
}
