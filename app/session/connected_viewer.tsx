// Placeholder of the session window's page: the canvas and toolbar come
// with the session screens.
export function ConnectedViewer() {
  return <main data-key="connectedViewer" />;
}
