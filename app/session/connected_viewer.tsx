import type { AppEngine } from "../app_engine";
import { DesktopPage } from "./desktop_page";

// The home screen of a session window.
export function ConnectedViewer({ engine }: { engine: AppEngine }) {
  return (
    <main data-key="connectedViewer">
      <DesktopPage engine={engine} />
    </main>
  );
}
