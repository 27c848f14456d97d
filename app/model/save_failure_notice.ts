import { oncePerEngine } from "../app_engine";
import { Model } from "./model";

// Told when a change could not be saved (the disk is full): the main window
// says so until the user closes the notice. The stores tell it once per run
// of failures, so a failing retry does not bring it back.
export class SaveFailureNotice extends Model {
  private shown = false;

  get isShown(): boolean {
    return this.shown;
  }

  show(): void {
    if (this.shown) return;
    this.shown = true;
    this.notify();
  }

  dismiss(): void {
    if (!this.shown) return;
    this.shown = false;
    this.notify();
  }
}

export const saveFailureNoticeOf = oncePerEngine(() => new SaveFailureNotice());
