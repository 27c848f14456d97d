import { Model } from "../model/model";

// Placeholder: whether the disconnect dialog shows; the dialog comes later.
export class DisconnectDialogViewModel extends Model {
  constructor(private showDialog: boolean) {
    super();
  }

  get isDialogShown(): boolean {
    return this.showDialog;
  }

  setShowDialog(show: boolean): void {
    this.showDialog = show;
    this.notify();
  }
}
