import { Model } from "../model/model";

// Placeholder: whether the account overlay shows; the overlay comes later.
export class AccountOverlayViewModel extends Model {
  constructor(private showOverlay: boolean) {
    super();
  }

  get isOverlayShown(): boolean {
    return this.showOverlay;
  }

  setShowOverlay(show: boolean): void {
    this.showOverlay = show;
    this.notify();
  }
}
