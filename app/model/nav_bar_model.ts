import { Model } from "./model";

// Has no state of its own: the navigation bar listens to it to be rebuilt.
export class NavBarModel extends Model {
  refresh(): void {
    this.notify();
  }
}
