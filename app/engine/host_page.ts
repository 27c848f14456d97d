// The page's side of the engine host: the messenger the host calls into, and
// the "startApp" call that lets the native application start.
import { NULL } from "./channel_value";
import { HANDLER_NAME, PageMessenger, type HostWindow, type Messenger } from "./messenger";
import { MethodChannel } from "./method_channel";

export const START_APP_CHANNEL = "com.tessaly.connect/startApp";

// The global the host's calls into the page go through.
export const PAGE_MESSENGER_GLOBAL = "qtmMessenger";

type HostGlobal = HostWindow & { [PAGE_MESSENGER_GLOBAL]?: PageMessenger };

// Installs the page's messenger when the page runs in the engine host;
// null elsewhere (a browser, a test).
export function installHostMessenger(win: object): PageMessenger | null {
  const host = win as HostGlobal;
  if (!host.webkit?.messageHandlers?.[HANDLER_NAME]) return null;
  const messenger = new PageMessenger(host);
  host[PAGE_MESSENGER_GLOBAL] = messenger;
  // main says ready() once the handlers of the host's first messages are in.
  return messenger;
}

// Resolves once the native side has answered.
export async function startApp(messenger: Messenger): Promise<void> {
  await new MethodChannel(messenger, START_APP_CHANNEL).invoke("startApp", NULL);
}
