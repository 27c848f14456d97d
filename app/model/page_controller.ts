// Drives a page view from its model: the model sets the page, the view on
// screen (when there is one) follows at once, without animation.
export class PageController {
  private view: ((page: number) => void) | null = null;

  constructor(private current = 0) {}

  get page(): number {
    return this.current;
  }

  get hasClients(): boolean {
    return this.view !== null;
  }

  // The view's jump; returns the function that detaches it.
  attach(jump: (page: number) => void): () => void {
    this.view = jump;
    return () => {
      if (this.view === jump) this.view = null;
    };
  }

  jumpToPage(page: number): void {
    this.current = page;
    this.view?.(page);
  }
}
