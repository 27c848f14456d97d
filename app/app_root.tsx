import { StrictMode, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { listening, ModelProviders } from "./model/model_providers";
import { ThemeModel } from "./model/theme_model";
import type { AppEngine } from "./app_engine";

export interface RootControl {
  readonly themeModel: ThemeModel;
  unmount(): void;
}

// The root control of a window: its ThemeModel exists from the start (not
// from first use) and goes with the control. A window that waits for the
// native side before it shows makes the model before it waits (the host's
// first "updateTheme" would otherwise find no handler).
export function runRootControl(
  container: Element,
  engine: AppEngine,
  app: ReactNode,
  themeModel: ThemeModel = new ThemeModel(engine.messenger),
): RootControl {
  const root = createRoot(container);
  root.render(
    <StrictMode>
      <ModelProviders models={[listening(ThemeModel, themeModel)]}>{app}</ModelProviders>
    </StrictMode>,
  );
  return {
    themeModel,
    unmount() {
      root.unmount();
      themeModel.dispose();
    },
  };
}
