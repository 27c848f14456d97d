// Entry of the interface code: the host loads this page with the window's
// entry arguments ("isAb", "isConnectedViewer", or "connectedViewerSubWindow"
// and the window id) as repeated "arg" query parameters.
import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { installHostMessenger, startApp } from "./engine/host_page";
import type { Messenger } from "./engine/messenger";

export function entryArgs(search: string): string[] {
  return new URLSearchParams(search).getAll("arg");
}

type StartState = "starting" | "started" | "failed";

function Starting({ args, messenger }: { args: readonly string[]; messenger: Messenger | null }) {
  const [state, setState] = useState<StartState>("starting");
  useEffect(() => {
    if (!messenger) return;
    startApp(messenger).then(
      () => setState("started"),
      () => setState("failed"),
    );
  }, [messenger]);
  return (
    <div data-entry={args.join(" ")} data-start={state}>
      <h1>qtmconnect</h1>
    </div>
  );
}

export function main(args: readonly string[]): void {
  const root = document.getElementById("root");
  if (!root) throw new Error("The page has no root element");
  const messenger = installHostMessenger(window);
  createRoot(root).render(
    <StrictMode>
      <Starting args={args} messenger={messenger} />
    </StrictMode>,
  );
}

if (document.getElementById("root")?.dataset["autostart"] === "true")
  main(entryArgs(window.location.search));
