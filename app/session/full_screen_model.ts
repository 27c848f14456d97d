import { Model } from "../model/model";
import type { OrrinWindowListener, OrrinWindowManager } from "../utils/orrin_window_manager";

// Whether the window is in full screen: the user's toggle, and the window's
// own changes (the window manager's controls) as the plug-in reports them.
export class FullScreenModel extends Model implements OrrinWindowListener {
  private fullScreen = false;

  constructor(
    private readonly windowManager: () => OrrinWindowManager | null = () => null,
    private readonly log: (...args: unknown[]) => void = console.error,
  ) {
    super();
  }

  get isFullScreen(): boolean {
    return this.fullScreen;
  }

  toggleFullScreen(): void {
    this.fullScreen = !this.fullScreen;
    this.notify();
    this.windowManager()
      ?.setFullScreen(this.fullScreen)
      .catch((e) => this.log("Full screen:", e));
  }

  onEnterFullScreen(): void {
    this.follow(true);
  }

  onLeaveFullScreen(): void {
    this.follow(false);
  }

  private follow(on: boolean): void {
    if (on === this.fullScreen) return;
    this.fullScreen = on;
    this.notify();
  }
}
