import { Model } from "../model/model";

// Placeholder of the main window's navigation state: the current page and
// the extra side page; routes come with navigation.
export class AppNavigationViewModel extends Model {
  private page = "home";
  private extraSide = "none";

  get currentPage(): string {
    return this.page;
  }

  get extraSidePage(): string {
    return this.extraSide;
  }

  setCurrentPage(page: string): void {
    if (page === this.page) return;
    this.page = page;
    this.notify();
  }
}
