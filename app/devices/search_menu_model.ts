import { Model } from "../model/model";

// The app bar's search field and whether its results menu shows. The
// results themselves come with the device list.
export class SearchMenuModel extends Model {
  private text = "";
  private menuShown = false;
  private initialised = false;

  get searchText(): string {
    return this.text;
  }
  get isSearchMenuShown(): boolean {
    return this.menuShown;
  }
  get isInitialised(): boolean {
    return this.initialised;
  }

  init(): void {
    this.initialised = true;
  }

  setSearchText(text: string): void {
    if (text === this.text) return;
    this.text = text;
    this.menuShown = this.initialised && text !== "";
    this.notify();
  }

  hideSearchMenu(): void {
    this.menuShown = false;
    this.notify();
  }
}
