import { APP_TITLE } from "../app_frame";

// Placeholder of the main window's pages: the frame, side bar and pages
// come with navigation and the main-window screens.
export function ConnectAppHome() {
  return (
    <main data-key="connectAppHome">
      <h1 data-key="connectAppTitle">{APP_TITLE}</h1>
    </main>
  );
}
