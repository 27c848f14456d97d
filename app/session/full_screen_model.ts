import { Model } from "../model/model";

// Placeholder until the toolbar's full-screen feature: it reports the
// window's full-screen state as the window plug-in tells it.
export class FullScreenModel extends Model {
  constructor(
    private readonly window: () => { readonly isFullScreen: boolean } | null = () => null,
  ) {
    super();
  }

  get isFullScreen(): boolean {
    return this.window()?.isFullScreen ?? false;
  }
}
