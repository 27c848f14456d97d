import { Model } from "../model/model";
import type { KeepwayListener } from "./keepway_model";

// Placeholder: follows the device list; its view comes with the list.
export class KeepwayListViewModel extends Model implements KeepwayListener {
  keepwayChanged(): void {
    this.notify();
  }
}
