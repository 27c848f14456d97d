// Entry of the interface code: the host loads this page with the window's
// entry arguments ("isAb", "isConnectedViewer", or "connectedViewerSubWindow"
// and the window id) as repeated "arg" query parameters.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

export function entryArgs(search: string): string[] {
  return new URLSearchParams(search).getAll("arg");
}

function Starting({ args }: { args: readonly string[] }) {
  return <div data-entry={args.join(" ")} />;
}

export function main(args: readonly string[]): void {
  const root = document.getElementById("root");
  if (!root) throw new Error("The page has no root element");
  createRoot(root).render(
    <StrictMode>
      <Starting args={args} />
    </StrictMode>,
  );
}

if (document.getElementById("root")?.dataset["autostart"] === "true")
  main(entryArgs(window.location.search));
