// One window's link to the native side: messages on named channels. A reply
// of zero bytes means nobody handles the method.

export type MessageHandler = (message: Uint8Array) => Promise<Uint8Array> | Uint8Array;

export interface Messenger {
  // A message to the native handler of the channel; resolves with its reply.
  send(channel: string, message: Uint8Array): Promise<Uint8Array>;
  // Handles the native side's messages on the channel; null removes it.
  setMessageHandler(channel: string, handler: MessageHandler | null): void;
}

// The page's engine (WebKit's, not Node's) turns Base64 into bytes and back
// natively, at memory speed: a 1 MiB message no longer spends most of its
// time in a loop over characters.
interface NativeBase64 {
  fromBase64?: (text: string) => Uint8Array;
}
interface NativeToBase64 {
  toBase64?: () => string;
}
const nativeFromBase64 = (Uint8Array as unknown as NativeBase64).fromBase64;
const nativeToBase64 = (Uint8Array.prototype as unknown as NativeToBase64).toBase64;

export function portableToBase64(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000)
    text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

export function portableFromBase64(text: string): Uint8Array {
  const raw = atob(text);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

export function toBase64(bytes: Uint8Array): string {
  return nativeToBase64 ? nativeToBase64.call(bytes) : portableToBase64(bytes);
}

export function fromBase64(text: string): Uint8Array {
  return nativeFromBase64 ? nativeFromBase64.call(Uint8Array, text) : portableFromBase64(text);
}

interface ScriptMessageHandler {
  postMessage(message: unknown): void;
}

// What the page sees of the host: WebKit's script message handler for
// messages to the native side.
export interface HostWindow {
  webkit?: { messageHandlers?: Record<string, ScriptMessageHandler | undefined> };
}

export const HANDLER_NAME = "qtm";

// The messenger of a page in the engine host. Outgoing calls post
// { channel, id, data } and wait for the host's reply(id, data); the host
// delivers its messages through deliver(channel, id, data) and gets
// { reply: id, data } back. Data is Base64 of the channel encoding. The host
// holds its messages until the page posts { ready: true }, and logs the
// { undelivered: channel, error } of a message the page could not take.
export class PageMessenger implements Messenger {
  private readonly handlers = new Map<string, MessageHandler>();
  private readonly waiting = new Map<number, (reply: Uint8Array) => void>();
  private nextId = 1;

  constructor(private readonly host: HostWindow) {}

  private post(message: unknown): void {
    const handler = this.host.webkit?.messageHandlers?.[HANDLER_NAME];
    if (!handler) throw new Error("No native host");
    handler.postMessage(message);
  }

  send(channel: string, message: Uint8Array): Promise<Uint8Array> {
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.waiting.set(id, resolve);
      try {
        this.post({ channel, id, data: toBase64(message) });
      } catch (e) {
        this.waiting.delete(id);
        throw e;
      }
    });
  }

  setMessageHandler(channel: string, handler: MessageHandler | null): void {
    if (handler) this.handlers.set(channel, handler);
    else this.handlers.delete(channel);
  }

  // Tells the host that its messages can come: the handlers that must see
  // the first of them are in place.
  ready(): void {
    this.tryPost({ ready: true });
  }

  private tryPost(message: unknown): void {
    try {
      this.post(message);
    } catch {
      // Outside the host nobody listens.
    }
  }

  // Called by the host with the answer to one of our messages.
  reply(id: number, data: string): void {
    const resolve = this.waiting.get(id);
    if (!resolve) return;
    this.waiting.delete(id);
    resolve(fromBase64(data));
  }

  // Called by the host with a message for one of our channels.
  // Every message is answered, a failed one with the not-handled reply, so
  // the host never waits for an answer that cannot come.
  async deliver(channel: string, id: number, data: string): Promise<void> {
    const handler = this.handlers.get(channel);
    let reply = new Uint8Array();
    try {
      if (handler) reply = await handler(fromBase64(data));
    } catch (e) {
      reply = new Uint8Array();
      this.tryPost({ undelivered: channel, error: e instanceof Error ? e.message : String(e) });
    }
    this.tryPost({ reply: id, data: toBase64(reply) });
  }
}
