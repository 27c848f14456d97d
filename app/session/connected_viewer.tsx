import type { AppEngine } from "../app_engine";
import { BkzWindow } from "./bkz_window";
import { DesktopPage } from "./desktop_page";

// The home screen of a session window; a Beckon session's code window
// stands over the desktop page while the session waits for its end user.
export function ConnectedViewer({ engine }: { engine: AppEngine }) {
  return (
    <main data-key="connectedViewer">
      <DesktopPage engine={engine} />
      <BkzWindow engine={engine} />
    </main>
  );
}
