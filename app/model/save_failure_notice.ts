import { oncePerEngine } from "../app_engine";
import { Model } from "./model";

// Why a change could not be saved, as the address book tells it.
export type SaveFailureKind = "noSpace" | "notWritable" | "other";

export function saveFailureKind(text: string | null): SaveFailureKind {
  return text === "noSpace" || text === "notWritable" ? text : "other";
}

// Told when a change could not be saved (the disk is full, its folder cannot
// be written): the main window says so until the user closes the notice.
// The stores tell it once per run of failures, so a failing retry does not
// bring it back.
export class SaveFailureNotice extends Model {
  private shown = false;
  private why: SaveFailureKind = "other";

  get isShown(): boolean {
    return this.shown;
  }
  get kind(): SaveFailureKind {
    return this.why;
  }

  show(kind: SaveFailureKind = "other"): void {
    if (this.shown) return;
    this.shown = true;
    this.why = kind;
    this.notify();
  }

  dismiss(): void {
    if (!this.shown) return;
    this.shown = false;
    this.notify();
  }
}

export const saveFailureNoticeOf = oncePerEngine(() => new SaveFailureNotice());
