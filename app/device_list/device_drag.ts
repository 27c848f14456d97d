import { useEffect, useRef } from "react";
import { Model } from "../model/model";
import type { DeviceViewModel } from "./device_view_model";
import type { TreeNode } from "./favorites_model";

// How long a device row or a folder is held before it lifts into a drag.
export const LONG_PRESS_MS = 500;

// What a drag carries: a device from the list (dropped on a folder it gets
// that label), or a favourite folder (dropped on a folder it moves there).
export type DragItem =
  { kind: "device"; device: DeviceViewModel } | { kind: "folder"; folder: TreeNode };

// The item being dragged in a window, from a long press until the button
// is released; a drop target under the pointer accepts it.
export class DeviceDragModel extends Model {
  private current: DragItem | null = null;
  private over: string | null = null;

  get item(): DragItem | null {
    return this.current;
  }
  get device(): DeviceViewModel | null {
    return this.current?.kind === "device" ? this.current.device : null;
  }
  get folder(): TreeNode | null {
    return this.current?.kind === "folder" ? this.current.folder : null;
  }
  // The drop target under the pointer (a favourite folder's id).
  get target(): string | null {
    return this.over;
  }

  start(device: DeviceViewModel): void {
    this.begin({ kind: "device", device });
  }

  startFolder(folder: TreeNode): void {
    this.begin({ kind: "folder", folder });
  }

  private begin(item: DragItem): void {
    this.current = item;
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

  // Ends the drag; the item when it was let go over a target.
  take(target: string | null): DragItem | null {
    const item = this.current;
    if (!item) return null;
    this.current = null;
    this.over = null;
    this.notify();
    return target !== null ? item : null;
  }

  // Ends the drag; the device when a device was let go over this target.
  drop(target: string | null): DeviceViewModel | null {
    const item = this.take(target);
    return item?.kind === "device" ? item.device : null;
  }
}

// Pointer handlers for a row that lifts into a drag: held for
// LONG_PRESS_MS it runs `lift` (which answers false when nothing lifts);
// released sooner it is a plain click. A release anywhere ends the drag, and
// the click that ends a lifted drag is swallowed, so the row is not chosen
// as well.
export function useLongPress(drag: DeviceDragModel, lift: () => boolean | void) {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const lifted = useRef(false);
  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => {
    const end = () => {
      cancel();
      if (drag.item) drag.take(null);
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
      lifted.current = false;
      timer.current = setTimeout(() => {
        timer.current = null;
        lifted.current = lift() !== false;
      }, LONG_PRESS_MS);
    },
    onClickCapture: (e: React.MouseEvent) => {
      if (!lifted.current) return;
      lifted.current = false;
      e.stopPropagation();
    },
  };
}

// Pointer handlers for a device row.
export function useLongPressDrag(drag: DeviceDragModel, device: DeviceViewModel) {
  return useLongPress(drag, () => drag.start(device));
}

// Pointer handlers for a drop target: highlighted while an item it accepts
// is over it, handed the device (`onDrop`; null takes no devices) or, with
// `onFolder`, the folder when it is let go there. Folders are refused where
// `acceptsFolder` says no.
export function dropTargetProps(
  drag: DeviceDragModel,
  target: string,
  onDrop: ((device: DeviceViewModel) => void) | null,
  folders: { onFolder?: (folder: TreeNode) => void; acceptsFolder?: (f: TreeNode) => boolean } = {},
) {
  const accepts = (item: DragItem | null) => {
    if (item === null) return false;
    if (item.kind === "device") return onDrop !== null;
    return folders.onFolder !== undefined && (folders.acceptsFolder?.(item.folder) ?? true);
  };
  return {
    onPointerEnter: () => {
      if (accepts(drag.item)) drag.enter(target);
    },
    onPointerLeave: () => drag.leave(target),
    onPointerUp: () => {
      if (!accepts(drag.item)) return;
      const item = drag.take(target);
      if (item?.kind === "device") onDrop?.(item.device);
      else if (item?.kind === "folder") folders.onFolder?.(item.folder);
    },
  };
}
