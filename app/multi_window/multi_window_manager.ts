import { NULL, Value, type ChannelValue } from "../engine/channel_value";
import { MethodChannel } from "../engine/method_channel";
import type { AppEngine, PreferencesStore } from "../app_engine";
import { integers, listOfIntegers } from "../utils/channel_args";
import { ZERO_POINT, rectFrom, type Point, type Rect, type Size } from "../utils/geometry";
import type { DesktopWindowModel } from "./desktop_window_model";
import { WindowGeometry, ZERO_TEXTURE_INFO, type TextureInfo } from "./window_geometry";

export const MULTI_WINDOW_MANAGER_CHANNEL = "com.tessaly.viewer/multiWindowManager";
export const MULTI_WINDOW_MANAGER_IN_CHANNEL = "com.tessaly.viewer/multiWindowManagerCh";
export const MULTI_WINDOW_CREATION_CHANNEL = "com.tessaly.viewer/multiWindowCreation";
export const TOOLBAR_PINNED_KEY = "toolbarPinned";
export const PINNED_TOOLBAR_HEIGHT = 30;

export async function isToolbarPinned(preferences: PreferencesStore): Promise<boolean> {
  return (await preferences.getBool(TOOLBAR_PINNED_KEY)) !== false;
}

// This engine's copy of what the native multi-window manager knows of every
// window of the connection, and this window's reports to it.
export class MultiWindowManager {
  private readonly sizes = new Map<number, Size>();
  private readonly positions = new Map<number, Point>();
  private readonly textureInfos = new Map<number, TextureInfo>();
  private readonly scrollOffsets = new Map<number, Point>();
  private focusStack: number[] = [];
  private readonly outgoing: MethodChannel;
  private readonly creation: MethodChannel;
  private readonly incoming: MethodChannel;

  constructor(
    private readonly engine: AppEngine,
    private readonly desktopWindowModel: DesktopWindowModel,
  ) {
    const m = engine.messenger;
    this.outgoing = new MethodChannel(m, MULTI_WINDOW_MANAGER_CHANNEL);
    this.creation = new MethodChannel(m, MULTI_WINDOW_CREATION_CHANNEL);
    this.incoming = new MethodChannel(m, MULTI_WINDOW_MANAGER_IN_CHANNEL);
    const on = (method: string, apply: (args: ChannelValue) => void | Promise<void>) =>
      this.incoming.setHandler(method, async (args) => {
        await apply(args);
        return NULL;
      });
    on("clientSurfaceResized", (args) => {
      const [id, width, height] = integers(args, 3) as [number, number, number];
      this.sizes.set(id, { width, height });
    });
    on("windowMoved", (args) => {
      const [id, x, y] = integers(args, 3) as [number, number, number];
      this.positions.set(id, { x, y });
    });
    on("windowFocused", (args) => {
      this.focusStack = listOfIntegers(args);
    });
    on("updateScrollOffset", (args) => {
      const [id, x, y] = integers(args, 3) as [number, number, number];
      this.scrollOffsets.set(id, { x, y });
    });
    on("updateTextureInfo", (args) => {
      const [id, tw, th, vw, vh, ox, oy] = integers(args, 7) as number[];
      this.textureInfos.set(id!, {
        textureSize: { width: tw!, height: th! },
        visibleSize: { width: vw!, height: vh! },
        offset: { x: ox!, y: oy! },
      });
    });
    on("synchroniseWindowData", () => this.synchroniseWindowData());
  }

  get windowId(): number {
    return this.engine.windowId;
  }

  async synchroniseWindowData(): Promise<void> {
    const geometry = await this.desktopWindowModel.getWindowGeometry();
    const scroll = this.getScrollOffset(this.windowId);
    const pair = (a: number, b: number) => Value.list([Value.double(a), Value.double(b)]);
    await this.outgoing.invoke(
      "updateWindowData",
      Value.map([
        [Value.string("windowId"), Value.int32(this.windowId)],
        [Value.string("size"), pair(geometry.size.width, geometry.size.height)],
        [Value.string("position"), pair(geometry.position.x, geometry.position.y)],
        [Value.string("scrollOffset"), pair(scroll.x, scroll.y)],
      ]),
    );
  }

  async sendScrollOffset(offset: Point): Promise<void> {
    this.scrollOffsets.set(this.windowId, offset);
    await this.outgoing.invoke(
      "updateScrollOffset",
      Value.list([Value.int32(this.windowId), Value.double(offset.x), Value.double(offset.y)]),
    );
  }

  // Room the pinned session toolbar takes above the remote desktop. The
  // toolbar is pinned unless "toolbarPinned" holds false, as on the page
  // (docs/interface/session-window.md).
  async sendExtraDecoration(): Promise<void> {
    const pinned = await isToolbarPinned(this.engine.preferences);
    await this.outgoing.invoke(
      "updateExtraDecorationSize",
      Value.list([
        Value.int32(this.windowId),
        Value.double(0),
        Value.double(pinned ? PINNED_TOOLBAR_HEIGHT : 0),
      ]),
    );
  }

  // The first window is the connection's own; only further ones announce themselves.
  async windowCreated(): Promise<ChannelValue> {
    if (this.windowId === 0) return NULL;
    return this.creation.invoke("windowCreated", Value.int32(this.windowId));
  }

  getScrollOffset(id: number): Point {
    return this.scrollOffsets.get(id) ?? ZERO_POINT;
  }

  getTextureInfo(id: number): TextureInfo {
    return this.textureInfos.get(id) ?? ZERO_TEXTURE_INFO;
  }

  getTextureRect(id: number): Rect {
    const scroll = this.getScrollOffset(id);
    const visible = this.getTextureInfo(id).visibleSize;
    return rectFrom({ x: 0 - scroll.x, y: 0 - scroll.y }, visible);
  }

  getWindowGeometry(id: number): WindowGeometry {
    const size = this.sizes.get(id);
    const position = this.positions.get(id);
    return size && position ? new WindowGeometry(size, position) : WindowGeometry.zero;
  }

  getFocusStack(): readonly number[] {
    return this.focusStack.length > 0 ? this.focusStack : [this.windowId];
  }

  dispose(): void {
    this.incoming.dispose();
  }
}
