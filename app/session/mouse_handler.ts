import {
  PINNED_TOOLBAR_HEIGHT,
  type MultiWindowManager,
} from "../multi_window/multi_window_manager";
import { rectContains, type Point, type Rect } from "../utils/geometry";
import type { CDesktopModel } from "./c_desktop_model";

// The parts of a pointer event the handler reads; positions are local to the
// window's page.
export interface PointerInput {
  x: number;
  y: number;
  buttons: number;
}

export interface MappedPosition {
  windowId: number;
  position: Point;
}

// Turns pointer events over the canvas into remote-desktop positions and
// sends them to the native session.
export class MouseHandler {
  isPinnedToolbar = true;

  constructor(
    private readonly multiWindowManager: MultiWindowManager,
    private readonly desktop: CDesktopModel,
  ) {}

  onPointerDown(e: PointerInput): void {
    const p = this.eventPositionToDesktopPosition(e);
    if (p) this.desktop.buttonDown(e.buttons, p.x, p.y);
  }

  onPointerMove(e: PointerInput): void {
    if (e.buttons === 0) return this.onPointerHover(e);
    this.onPointerDown(e);
  }

  onPointerUp(e: PointerInput): void {
    if (e.buttons !== 0) return;
    const p = this.eventPositionToDesktopPosition(e);
    if (p) this.desktop.buttonReleased(p.x, p.y);
  }

  onPointerHover(e: PointerInput): void {
    const p = this.eventPositionToDesktopPosition(e);
    if (p) this.desktop.onPointerHover(p.x, p.y);
  }

  onPointerPanZoomUpdate(e: PointerInput, panDx: number, panDy: number): void {
    const p = this.eventPositionToDesktopPosition(e);
    if (p) this.desktop.onPointerZoomUpdateEvent(panDx, panDy, p.x, p.y);
  }

  // A wheel step down (positive delta) reaches the native side negated.
  onScroll(e: PointerInput, scrollDx: number, scrollDy: number): void {
    const p = this.eventPositionToDesktopPosition(e);
    if (p) this.desktop.onPointerZoomUpdateEvent(-scrollDx, -scrollDy, p.x, p.y);
  }

  // null while the chosen window has no shown size: no scale can be formed.
  eventPositionToDesktopPosition(e: PointerInput): Point | null {
    const { windowId, position } = this.multiWindowLocalPosition(this.getPosition(e));
    const mwm = this.multiWindowManager;
    const info = mwm.getTextureInfo(windowId);
    if (info.visibleSize.width === 0 || info.visibleSize.height === 0) return null;
    const scroll = mwm.getScrollOffset(windowId);
    return {
      x:
        ((position.x + scroll.x) * info.textureSize.width) / info.visibleSize.width + info.offset.x,
      y:
        ((position.y + scroll.y) * info.textureSize.height) / info.visibleSize.height +
        info.offset.y,
    };
  }

  private getPosition(e: PointerInput): Point {
    return { x: e.x, y: this.isPinnedToolbar ? e.y - PINNED_TOOLBAR_HEIGHT : e.y };
  }

  // Which window of the session the position belongs to: a drag may leave
  // this window for another one's desktop; anywhere else it is held on this
  // window's desktop edge.
  multiWindowLocalPosition(position: Point): MappedPosition {
    const mwm = this.multiWindowManager;
    const self = mwm.windowId;
    const stack = mwm.getFocusStack();
    if (stack.length >= 2) {
      const own = mwm.getWindowGeometry(self);
      const global = { x: position.x + own.position.x, y: position.y + own.position.y };
      if (!own.contains(global)) {
        for (const id of stack) {
          if (id === self) continue;
          const other = mwm.getWindowGeometry(id);
          if (!other.contains(global)) continue;
          const local = {
            x: position.x - (other.position.x - own.position.x),
            y: position.y - (other.position.y - own.position.y),
          };
          if (rectContains(mwm.getTextureRect(id), local)) return { windowId: id, position: local };
        }
      }
    }
    const rect = mwm.getTextureRect(self);
    if (rectContains(rect, position)) return { windowId: self, position };
    return { windowId: self, position: clampInto(rect, position) };
  }
}

// Both ends included.
function clampInto(r: Rect, p: Point): Point {
  return {
    x: Math.min(Math.max(p.x, r.left), r.right),
    y: Math.min(Math.max(p.y, r.top), r.bottom),
  };
}
