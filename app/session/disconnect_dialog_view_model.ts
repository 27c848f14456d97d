import { Model } from "../model/model";

// Whether the disconnect confirmation shows over the session page.
export class DisconnectDialogViewModel extends Model {
  private shown = false;

  get isShown(): boolean {
    return this.shown;
  }

  showDialog(): void {
    this.shown = true;
    this.notify();
  }

  hideDialog(): void {
    this.shown = false;
    this.notify();
  }
}
