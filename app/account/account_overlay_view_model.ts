import { Model } from "../model/model";

// Whether the account card shows: it follows the pointer over the
// signed-in icon and the card, and signing out closes it.
export class AccountOverlayViewModel extends Model {
  constructor(private showOverlay: boolean = false) {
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
