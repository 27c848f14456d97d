import type { PreferencesStore } from "../app_engine";
import { Model } from "../model/model";

export const COLLAPSED_SIDE_BAR_KEY = "collapsedSideBar";

// Whether the side bar is collapsed, kept in the preferences.
export class SideBarViewModel extends Model {
  private isCollapsed = false;
  // Writes wait for the load and go in toggle order.
  private store: Promise<PreferencesStore | null>;

  constructor(preferences: PreferencesStore | null = null) {
    super();
    this.store = (async () => {
      if (!preferences) return null;
      // Loading notifies nobody: the next rebuild shows the stored value.
      this.isCollapsed = (await preferences.getBool(COLLAPSED_SIDE_BAR_KEY)) === true;
      return preferences;
    })();
  }

  get collapsed(): boolean {
    return this.isCollapsed;
  }

  toggleCollapsed(): void {
    this.isCollapsed = !this.isCollapsed;
    const value = this.isCollapsed;
    this.notify();
    this.store = this.store.then(async (store) => {
      await store?.setBool(COLLAPSED_SIDE_BAR_KEY, value);
      return store;
    });
  }

  // Resolves once every write so far has gone to the store.
  settled(): Promise<void> {
    return this.store.then(() => undefined);
  }
}
