import { Model } from "../model/model";

// Placeholder of the device list: counts the reloads asked for until the
// list and its channel come.
export class KeepwayModel extends Model {
  private reloads = 0;

  get reloadCount(): number {
    return this.reloads;
  }

  listServers(): void {
    this.reloads++;
    this.notify();
  }
}
