import { NULL, Value, asDouble, mapGet, type ChannelValue } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { ZERO_RECT, rectFrom, rectSize, type Point, type Rect, type Size } from "./geometry";

export const ORRIN_WINDOW_MANAGER_CHANNEL = "com.tessaly.viewer/orrin_window_manager_channel";

// Window events of the plug-in; each operation is optional.
export interface OrrinWindowListener {
  onWindowFocus?(): void;
  onWindowBlur?(): void;
  onWindowMoved?(): void;
  onWindowResized?(): void;
  onWindowClose?(): void;
  onEnterFullScreen?(): void;
  onLeaveFullScreen?(): void;
}

type ListenerOperation = keyof OrrinWindowListener;

const EVENTS: Record<string, ListenerOperation> = {
  focus: "onWindowFocus",
  blur: "onWindowBlur",
  moved: "onWindowMoved",
  resized: "onWindowResized",
  close: "onWindowClose",
  enterFullScreen: "onEnterFullScreen",
  leaveFullScreen: "onLeaveFullScreen",
};

// The interface side of the window plug-in: commands to this engine's window
// and its events fanned out to listeners. One per engine (AppEngine holds it).
export class OrrinWindowManager {
  private readonly channel: MethodChannel;
  // One entry per registration, so that a listener added twice is removed
  // one registration at a time.
  private readonly listeners: { listener: OrrinWindowListener }[] = [];

  // pixelRatio is null when the engine has no window view.
  constructor(
    messenger: Messenger,
    private readonly pixelRatio: () => number | null,
  ) {
    this.channel = new MethodChannel(messenger, ORRIN_WINDOW_MANAGER_CHANNEL);
    for (const [method, operation] of Object.entries(EVENTS))
      this.channel.setHandler(method, () => this.fanOut(operation));
  }

  addListener(listener: OrrinWindowListener): void {
    this.listeners.push({ listener });
  }

  removeListener(listener: OrrinWindowListener): void {
    const i = this.listeners.findIndex((entry) => entry.listener === listener);
    if (i >= 0) this.listeners.splice(i, 1);
  }

  // The listeners registered when the event came hear it, except those
  // removed meanwhile (by an earlier listener); one added meanwhile hears the
  // next event. A failing listener does not keep the event from the others,
  // and its error becomes the answer.
  private fanOut(operation: ListenerOperation): ChannelValue {
    let failure: unknown = null;
    for (const entry of [...this.listeners]) {
      if (!this.listeners.includes(entry)) continue;
      try {
        entry.listener[operation]?.();
      } catch (e) {
        failure ??= e;
      }
    }
    if (failure !== null) throw failure;
    return NULL;
  }

  async getGeometry(): Promise<Rect> {
    const ratio = this.pixelRatio();
    if (ratio === null) return ZERO_RECT;
    const reply = await this.channel.invoke("getGeometry", Value.double(ratio));
    const entry = (key: string) => {
      const v = mapGet(reply, Value.string(key));
      return v ? asDouble(v) : 0;
    };
    return rectFrom(
      { x: entry("posX"), y: entry("posY") },
      { width: entry("width"), height: entry("height") },
    );
  }

  async getSize(): Promise<Size> {
    return rectSize(await this.getGeometry());
  }

  async getPosition(): Promise<Point> {
    const r = await this.getGeometry();
    return { x: r.left, y: r.top };
  }

  setPosition(p: Point): Promise<void> {
    return this.sendWithRatio("setPosition", p.x, p.y);
  }

  setSize(s: Size): Promise<void> {
    return this.sendWithRatio("setSize", s.width, s.height);
  }

  setMinimumSize(s: Size): Promise<void> {
    return this.sendWithRatio("setMinSize", s.width, s.height);
  }

  // 0.0, 0.0 asks the plug-in to centre the window.
  setAlignment(): Promise<void> {
    return this.send("setAlignment", Value.list([Value.double(0), Value.double(0)]));
  }

  setFullScreen(on: boolean): Promise<void> {
    return this.send("setFullScreen", Value.bool(on));
  }

  setTitle(title: string): Promise<void> {
    return this.send("setTitle", Value.string(title));
  }

  maximise = (): Promise<void> => this.send("maximise");
  minimise = (): Promise<void> => this.send("minimise");
  restore = (): Promise<void> => this.send("restore");
  show = (): Promise<void> => this.send("show");
  focus = (): Promise<void> => this.send("focus");

  private async send(method: string, args: ChannelValue = NULL): Promise<void> {
    await this.channel.invoke(method, args);
  }

  private async sendWithRatio(method: string, a: number, b: number): Promise<void> {
    const ratio = this.pixelRatio();
    if (ratio === null) return;
    await this.send(method, Value.list([ratio, a, b].map(Value.double)));
  }
}
