import {
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from "react";
import type { AppEngine } from "../app_engine";
import { TexturePlacer, type TexturePlacement } from "../engine/texture_placement";
import { useProvided } from "../model/model_providers";
import { DesktopWindowModel } from "../multi_window/desktop_window_model";
import { MultiWindowManager } from "../multi_window/multi_window_manager";
import { BUMP_REPEAT_MS, scrollAmount } from "../utils/bump_scroll";
import { desktopPlacement, samePlacement } from "../utils/texture_view";
import { BumpScrollSpeedModel } from "./bump_scroll_speed_model";
import { CDesktopModel } from "./c_desktop_model";
import { ConnectionProgress } from "./connection_progress";
import { DesktopCanvasModel } from "./desktop_canvas_model";
import { FullScreenModel } from "./full_screen_model";
import { KeyboardShortcuts } from "./keyboard_shortcuts";
import { MouseHandler, type PointerInput } from "./mouse_handler";

// One wheel line in pixels, for wheels that report lines: three lines make
// the 54 pixels the native side takes as one notch.
const WHEEL_LINE_PIXELS = 18;
// The native side's notch in pixels, and WebKit's notch in its wheelDelta
// units: the pixel deltas of a notch grow with the size of the view, the
// wheelDelta stays 120 a notch (a fraction of it for smooth scrolling).
const WHEEL_NOTCH_PIXELS = 54;
const WHEEL_DELTA_NOTCH = 120;

// The wheel's movement as the native side counts it (54 pixels a notch,
// positive down and right).
export function wheelPixels(e: WheelEvent): { dx: number; dy: number } {
  const legacy = e as WheelEvent & { wheelDeltaX?: number; wheelDeltaY?: number };
  if (typeof legacy.wheelDeltaX === "number" && typeof legacy.wheelDeltaY === "number") {
    const k = -WHEEL_NOTCH_PIXELS / WHEEL_DELTA_NOTCH;
    // "+ 0": no notch is 0, not -0.
    return { dx: legacy.wheelDeltaX * k + 0, dy: legacy.wheelDeltaY * k + 0 };
  }
  const unit = e.deltaMode === WheelEvent.DOM_DELTA_LINE ? WHEEL_LINE_PIXELS : 1;
  return { dx: e.deltaX * unit, dy: e.deltaY * unit };
}

// The remote desktop of the window: the session's texture shown through the
// native texture layer, scrolled in both directions when it is larger than
// the canvas, with the pointer and keyboard going to the session.
export function DesktopCanvas({
  engine,
  isPinnedToolbar,
}: {
  engine: AppEngine;
  isPinnedToolbar: boolean;
}) {
  const model = useProvided(DesktopCanvasModel);
  if (model.textureId === null) return <ConnectionProgress messenger={engine.messenger} />;
  return <DesktopView engine={engine} model={model} isPinnedToolbar={isPinnedToolbar} />;
}

function DesktopView({
  engine,
  model,
  isPinnedToolbar,
}: {
  engine: AppEngine;
  model: DesktopCanvasModel;
  isPinnedToolbar: boolean;
}) {
  const windowModel = useProvided(DesktopWindowModel);
  const multiWindowManager = useProvided(MultiWindowManager);
  const fullScreen = useProvided(FullScreenModel);
  const speed = useProvided(BumpScrollSpeedModel);
  const desktop = useProvided(CDesktopModel);
  const handler = useMemo(
    () => new MouseHandler(multiWindowManager, desktop),
    [multiWindowManager, desktop],
  );
  const viewportRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const placer = useMemo(() => new TexturePlacer(engine.messenger), [engine]);
  const placed = useRef<TexturePlacement | null>(null);
  const bump = useRef<{ timer: ReturnType<typeof setTimeout> | null; x: number; y: number }>({
    timer: null,
    x: 0,
    y: 0,
  });

  // Positions count from below the pinned toolbar once the page has been
  // laid out without or with it.
  useEffect(() => {
    handler.isPinnedToolbar = isPinnedToolbar;
  }, [handler, isPinnedToolbar]);

  useEffect(() => {
    multiWindowManager.synchroniseWindowData().catch((e) => engine.log("Window data:", e));
    return () => engine.windowManager.removeListener(windowModel);
  }, [engine, multiWindowManager, windowModel]);

  useEffect(() => {
    const shortcuts = new KeyboardShortcuts(engine, desktop);
    return () => shortcuts.dispose();
  }, [engine, desktop]);

  const textureId = model.textureId!;
  const { width, height } = model.visibleSize;
  const textureWidth = model.textureSize.width;
  const textureHeight = model.textureSize.height;

  // Places the texture where the desktop's box lies now, when that changed.
  const place = () => {
    const viewport = viewportRef.current;
    const content = contentRef.current;
    if (!viewport || !content) return;
    const v = viewport.getBoundingClientRect();
    const next = desktopPlacement(
      BigInt(textureId),
      content.getBoundingClientRect(),
      { left: v.left, top: v.top, width: viewport.clientWidth, height: viewport.clientHeight },
      textureWidth,
      globalThis.devicePixelRatio || 1,
      textureHeight,
    );
    if (samePlacement(next, placed.current)) return;
    const previous = placed.current;
    placed.current = next;
    const call = next ? placer.place(next) : placer.remove(previous!.textureId);
    call.catch((e) => engine.log("Texture placement:", e));
  };

  useLayoutEffect(() => {
    const viewport = viewportRef.current!;
    const measure = () => {
      windowModel.updateClientSize(viewport.offsetWidth, viewport.offsetHeight);
      place();
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(viewport);
    return () => observer.disconnect();
  });

  useEffect(() => {
    const viewport = viewportRef.current!;
    const content = contentRef.current!;
    const onScroll = () => {
      multiWindowManager
        .sendScrollOffset({ x: viewport.scrollLeft, y: viewport.scrollTop })
        .catch((e) => engine.log("Scroll offset:", e));
      place();
    };
    // The wheel goes to the remote desktop, not to the scroll view.
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const { dx, dy } = wheelPixels(e);
      handler.onScroll(pointerInput(e, content), dx, dy);
    };
    viewport.addEventListener("scroll", onScroll);
    content.addEventListener("wheel", onWheel, { passive: false });
    return () => {
      viewport.removeEventListener("scroll", onScroll);
      content.removeEventListener("wheel", onWheel);
    };
  });

  useEffect(() => {
    const state = bump.current;
    return () => {
      if (state.timer) clearTimeout(state.timer);
      if (placed.current) placer.remove(placed.current.textureId).catch(() => {});
      placed.current = null;
    };
  }, [placer]);

  // Scrolls while the pointer rests in an edge zone of a full-screen window.
  const bumpCheck = () => {
    const state = bump.current;
    const viewport = viewportRef.current;
    if (state.timer) clearTimeout(state.timer);
    state.timer = null;
    if (!viewport || !fullScreen.isFullScreen) return;
    const [vw, vh] = [viewport.clientWidth, viewport.clientHeight];
    const x = scrollAmount(state.x, width, vw, viewport.scrollLeft, speed.speed);
    const y = scrollAmount(state.y, height, vh, viewport.scrollTop, speed.speed);
    const moved = x !== viewport.scrollLeft || y !== viewport.scrollTop;
    if (x !== viewport.scrollLeft) viewport.scrollLeft = x;
    if (y !== viewport.scrollTop) viewport.scrollTop = y;
    if (moved) state.timer = setTimeout(bumpCheck, BUMP_REPEAT_MS);
  };

  const onHover = (e: ReactPointerEvent) => {
    const v = viewportRef.current!.getBoundingClientRect();
    bump.current.x = e.clientX - v.left;
    bump.current.y = e.clientY - v.top;
    bumpCheck();
  };

  return (
    <div
      ref={viewportRef}
      data-key="desktopCanvas"
      onPointerMove={onHover}
      style={{ width: "100%", height: "100%", overflow: "auto", display: "flex" }}
    >
      <CKeyboard desktop={desktop}>
        <div
          ref={contentRef}
          data-key="desktopTexture"
          data-texture-id={textureId}
          onPointerDown={(e) => {
            e.currentTarget.setPointerCapture?.(e.pointerId);
            handler.onPointerDown(pointerInput(e.nativeEvent, contentRef.current!));
          }}
          onPointerMove={(e) =>
            handler.onPointerMove(pointerInput(e.nativeEvent, contentRef.current!))
          }
          onPointerUp={(e) => handler.onPointerUp(pointerInput(e.nativeEvent, contentRef.current!))}
          onContextMenu={(e) => e.preventDefault()}
          style={{
            width,
            height,
            cursor: "none",
            touchAction: "none",
          }}
        />
      </CKeyboard>
    </div>
  );
}

// The event's position in the window with the desktop's centring margin
// taken off: a desktop smaller than the canvas is shown in its middle, and
// the mapping counts from its top-left as from the canvas's.
function pointerInput(e: MouseEvent, content: HTMLElement): PointerInput {
  const viewport = content.parentElement?.parentElement;
  let x = e.clientX;
  let y = e.clientY;
  if (viewport) {
    const c = content.getBoundingClientRect();
    const v = viewport.getBoundingClientRect();
    x -= Math.max(0, c.left + viewport.scrollLeft - v.left);
    y -= Math.max(0, c.top + viewport.scrollTop - v.top);
  }
  return { x, y, buttons: e.buttons };
}

// Keyboard capture by the native side follows this box's focus; it takes
// the focus as soon as it shows.
function CKeyboard({ desktop, children }: { desktop: CDesktopModel; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    ref.current?.focus({ preventScroll: true });
    // Focus that falls to the page itself (a menu or dialog gone, the
    // window back from full screen) comes back to the desktop, and with it
    // the keys to the server.
    let pending: ReturnType<typeof setTimeout> | undefined;
    const reclaim = () => {
      clearTimeout(pending);
      pending = setTimeout(() => {
        const active = document.activeElement;
        if (!active || active === document.body) ref.current?.focus({ preventScroll: true });
      }, 0);
    };
    document.addEventListener("focusout", reclaim);
    window.addEventListener("focus", reclaim);
    return () => {
      clearTimeout(pending);
      document.removeEventListener("focusout", reclaim);
      window.removeEventListener("focus", reclaim);
    };
  }, []);
  return (
    <div
      ref={ref}
      tabIndex={0}
      data-key="desktopKeyboard"
      onFocus={() => desktop.startHandlingKeys()}
      onBlur={() => desktop.stopHandlingKeys()}
      style={{ flex: "none", margin: "auto", outline: "none" }}
    >
      {children}
    </div>
  );
}
