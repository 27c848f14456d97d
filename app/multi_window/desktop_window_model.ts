import { NULL, Value, asList, asText, type ChannelValue } from "../engine/channel_value";
import { MethodChannel } from "../engine/method_channel";
import type { AppEngine } from "../app_engine";
import { Model } from "../model/model";
import { integers } from "../utils/channel_args";
import { Debouncer } from "../utils/debouncer";
import type { Size } from "../utils/geometry";
import type { OrrinWindowListener } from "../utils/orrin_window_manager";
import { WindowGeometry } from "./window_geometry";

export const DESKTOP_WINDOW_CHANNEL = "com.tessaly.viewer/desktopWindow";
export const WINDOW_EVENTS_CHANNEL = "com.tessaly.viewer/windowEventsCh";
export const CLIENT_SIZE_DEBOUNCE_MS = 150;

// This session window as its native surface sees it: the size left for the
// remote desktop, focus, moves and closing go out; size, position and title
// requests come in.
export class DesktopWindowModel extends Model implements OrrinWindowListener {
  private clientWidth = 0;
  private clientHeight = 0;
  private fullScreen = false;
  private focused = true;
  private overlayText = "";
  private overlayActions = false;
  private overlayCancel = false;
  private readonly debouncer = new Debouncer(CLIENT_SIZE_DEBOUNCE_MS);
  private readonly incoming: MethodChannel;
  private readonly events: MethodChannel;

  constructor(private readonly engine: AppEngine) {
    super();
    this.events = new MethodChannel(engine.messenger, WINDOW_EVENTS_CHANNEL);
    this.incoming = new MethodChannel(engine.messenger, DESKTOP_WINDOW_CHANNEL);
    this.incoming.setHandler("updateWindowSize", (args) => this.updateWindowSize(args));
    this.incoming.setHandler("setTitle", async (args) => {
      await engine.windowManager.setTitle(asText(args));
      return NULL;
    });
    // [text, actions, cancel]: the text over the frozen picture (empty:
    // none), with Reconnect and Close while the server does not respond, or
    // Cancel while the session waits for it to come back.
    this.incoming.setHandler("setOverlay", (args) => {
      const [text, actions, cancel] = asList(args);
      if (!text || actions?.kind !== "bool" || (cancel !== undefined && cancel.kind !== "bool"))
        throw new Error("setOverlay: [text, actions, cancel]");
      this.overlayText = asText(text);
      this.overlayActions = actions.value;
      this.overlayCancel = cancel?.value ?? false;
      this.notify();
      return NULL;
    });
    this.incoming.setHandler("setPosition", async (args) => {
      const [x, y] = integers(args, 2) as [number, number];
      await engine.windowManager.setPosition({ x, y });
      return NULL;
    });
  }

  get isFullScreen(): boolean {
    return this.fullScreen;
  }

  get isFocused(): boolean {
    return this.focused;
  }

  // The native side's overlay over the picture; null when none is shown.
  get overlay(): { text: string; actions: boolean; cancel: boolean } | null {
    return this.overlayText
      ? { text: this.overlayText, actions: this.overlayActions, cancel: this.overlayCancel }
      : null;
  }

  get clientSurfaceSize(): Size {
    return { width: this.clientWidth, height: this.clientHeight };
  }

  updateClientSize(width: number, height: number): void {
    if (width === this.clientWidth && height === this.clientHeight) return;
    this.clientWidth = width;
    this.clientHeight = height;
    this.reportClientSize();
  }

  async getWindowGeometry(): Promise<WindowGeometry> {
    return new WindowGeometry(
      this.clientSurfaceSize,
      await this.engine.windowManager.getPosition(),
    );
  }

  onWindowFocus(): void {
    this.send("windowFocused");
    this.focused = true;
    this.notify();
  }

  onWindowBlur(): void {
    this.send("windowBlurred");
    this.focused = false;
    this.notify();
  }

  onWindowMoved(): void {
    void this.engine.windowManager.getPosition().then(
      (p) => this.send("windowMoved", Value.list([Value.double(p.x), Value.double(p.y)])),
      (e) => this.engine.log("Window position:", e),
    );
  }

  onWindowClose(): void {
    this.send("windowClosed");
  }

  onEnterFullScreen(): void {
    this.setFullScreen(true);
  }

  onLeaveFullScreen(): void {
    this.setFullScreen(false);
  }

  override dispose(): void {
    this.debouncer.cancel();
    this.incoming.dispose();
    super.dispose();
  }

  private setFullScreen(on: boolean): void {
    this.fullScreen = on;
    // The size settles only once the plug-in has finished the change.
    void this.engine.windowManager.getGeometry().then(
      () => this.reportClientSize(),
      (e) => this.engine.log("Window geometry:", e),
    );
  }

  private async updateWindowSize(args: ChannelValue): Promise<ChannelValue> {
    const [width, height] = integers(args, 2) as [number, number];
    // Dropped, not deferred: full screen decides the size.
    if (this.fullScreen) return NULL;
    await this.engine.windowManager.setSize({ width, height });
    await this.engine.windowManager.setAlignment();
    this.reportClientSize();
    return NULL;
  }

  // Sends the size current when the timer fires, once per burst of changes.
  private reportClientSize(): void {
    this.debouncer.run(() =>
      this.send(
        "clientSurfaceResized",
        Value.list([Value.double(this.clientWidth), Value.double(this.clientHeight)]),
      ),
    );
  }

  private send(method: string, args: ChannelValue = NULL): void {
    this.events.invoke(method, args).catch((e) => this.engine.log(`${method}:`, e));
  }
}
