import { useEffect, useRef } from "react";
import { Model } from "../model/model";
import type { DeviceViewModel } from "./device_view_model";

// How long a device row is held before it lifts into a drag.
export const LONG_PRESS_MS = 500;

// The device being dragged in a window, from a long press on its row until
// the button is released; a folder under the pointer accepts it.
export class DeviceDragModel extends Model {
  private current: DeviceViewModel | null = null;
  private over: string | null = null;

  get device(): DeviceViewModel | null {
    return this.current;
  }
  // The drop target under the pointer (a favourite folder's id).
  get target(): string | null {
    return this.over;
  }

  start(device: DeviceViewModel): void {
    this.current = device;
    this.over = null;
    this.notify();
  }

  enter(target: string): void {
    if (!this.current || this.over === target) return;
    this.over = target;
    this.notify();
  }

  leave(target: string): void {
    if (this.over !== target) return;
    this.over = null;
    this.notify();
  }

  // Ends the drag; the device when it was let go over this target.
  drop(target: string | null): DeviceViewModel | null {
    const device = this.current;
    if (!device) return null;
    this.current = null;
    this.over = null;
    this.notify();
    return target !== null ? device : null;
  }
}

// Pointer handlers for a device row: held for LONG_PRESS_MS it starts a
// drag; released sooner it is a plain click. A release anywhere ends it.
export function useLongPressDrag(drag: DeviceDragModel, device: DeviceViewModel) {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => {
    const end = () => {
      cancel();
      if (drag.device) drag.drop(null);
    };
    window.addEventListener("pointerup", end);
    return () => {
      window.removeEventListener("pointerup", end);
      cancel();
    };
  }, [drag]);
  return {
    onPointerDown: (e: React.PointerEvent) => {
      if (e.button !== 0) return;
      cancel();
      timer.current = setTimeout(() => {
        timer.current = null;
        drag.start(device);
      }, LONG_PRESS_MS);
    },
  };
}

// Pointer handlers for a drop target: highlighted while a device is over
// it, handed the device when it is let go there.
export function dropTargetProps(
  drag: DeviceDragModel,
  target: string,
  onDrop: (device: DeviceViewModel) => void,
) {
  return {
    onPointerEnter: () => drag.enter(target),
    onPointerLeave: () => drag.leave(target),
    onPointerUp: () => {
      if (!drag.device) return;
      const device = drag.drop(target);
      if (device) onDrop(device);
    },
  };
}
