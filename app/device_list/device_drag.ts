import { Model } from "../model/model";
import type { DeviceViewModel } from "./device_view_model";
import type { TreeNode } from "./favorites_model";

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
