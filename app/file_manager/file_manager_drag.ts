import { Model } from "../model/model";
import type { FileData } from "./file_manager_model";

// An entry being dragged from one pane to the other.
export interface DragPayload {
  index: number;
  isLocal: boolean;
}

// The entry being dragged in a file manager, from the press that lifts it
// until the release after the drop targets have seen it.
export class EntryDrag extends Model {
  private dragged: DragPayload | null = null;
  private dragEntry: FileData | null = null;
  private pointer = { x: 0, y: 0 };

  get payload(): DragPayload | null {
    return this.dragged;
  }
  get entry(): FileData | null {
    return this.dragEntry;
  }
  // Where the pointer is, in client coordinates.
  get at(): { x: number; y: number } {
    return this.pointer;
  }

  start(payload: DragPayload, entry: FileData, x: number, y: number): void {
    this.dragged = payload;
    this.dragEntry = entry;
    this.pointer = { x, y };
    this.notify();
  }
  move(x: number, y: number): void {
    this.pointer = { x, y };
    this.notify();
  }
  end(): void {
    if (!this.dragged) return;
    this.dragged = null;
    this.dragEntry = null;
    this.notify();
  }
}
