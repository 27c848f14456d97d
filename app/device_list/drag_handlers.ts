// The pointer handlers of the views that drag devices and folders and take
// their drops; the drag itself is DeviceDragModel's, which holds no React.
import { useEffect, useRef } from "react";
import type { DeviceDragModel, DragItem } from "./device_drag";
import type { DeviceViewModel } from "./device_view_model";
import type { TreeNode } from "./favorites_model";

// How long a device row or a folder is held before it lifts into a drag.
export const LONG_PRESS_MS = 500;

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
