import { Model } from "../model/model";

// Told when the device list changes.
export interface KeepwayListener {
  keepwayChanged(): void;
}

// Placeholder of the device list: the filter the side bar chooses and the
// reloads asked for, until the list and its channel come.
export class KeepwayModel extends Model {
  readonly keepwayListeners: KeepwayListener[] = [];
  private reloads = 0;
  private scope = { scopeId: "", groupId: "" };
  private favorite = "";

  get reloadCount(): number {
    return this.reloads;
  }
  get selectedScope(): { readonly scopeId: string; readonly groupId: string } {
    return this.scope;
  }
  get selectedFavorite(): string {
    return this.favorite;
  }

  removeKeepwayListener(listener: KeepwayListener): void {
    const i = this.keepwayListeners.indexOf(listener);
    if (i >= 0) this.keepwayListeners.splice(i, 1);
  }

  selectScope(scopeId: string, groupId: string): void {
    this.scope = { scopeId, groupId };
    this.listServers();
  }

  selectFavorite(labelId: string): void {
    this.favorite = labelId;
    this.listServers();
  }

  listServers(): void {
    this.reloads++;
    for (const l of [...this.keepwayListeners]) l.keepwayChanged();
    this.notify();
  }
}
