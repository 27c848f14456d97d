import { ChannelValue, ChannelValueError, NULL, asText } from "./channel_value";
import {
  ValueReader,
  decodeReply,
  encodeErrorReply,
  encodeMethodCall,
  encodeSuccessReply,
} from "./channel_codec";
import type { Messenger } from "./messenger";

// The native side answered with an error, or knows no handler.
export class ChannelCallError extends Error {
  // The native side's own words, shown to the user as text.
  readonly reason: string | null;

  constructor(
    readonly channel: string,
    readonly method: string,
    readonly code: string,
    message: string | null,
    readonly details: ChannelValue = NULL,
  ) {
    super(`${channel} ${method}: ${code}${message ? `: ${message}` : ""}`);
    this.name = "ChannelCallError";
    this.reason = message;
  }
}

export type MethodHandler = (args: ChannelValue) => ChannelValue | Promise<ChannelValue>;
// A handler that reads its arguments from the message itself.
export type ReadingHandler = (args: ValueReader) => ChannelValue | Promise<ChannelValue>;

// What a channel answers for a method it has no handler for: null (the
// usual case), an error, or an error with a text of the channel's own.
export type UnknownMethod = "null" | "error" | { errorText: (method: string) => string };

// One named channel of a window in both directions: calls to the native
// side's handlers, and handlers for the native side's calls.
export class MethodChannel {
  private readonly handlers = new Map<string, MethodHandler>();
  private readonly readingHandlers = new Map<string, ReadingHandler>();
  private fallback: ((method: string, args: ChannelValue) => ChannelValue) | null = null;
  private listening = false;
  // One function for the life of the channel, so installing it again is harmless.
  private readonly dispatcher = (message: Uint8Array) => this.dispatch(message);

  constructor(
    private readonly messenger: Messenger,
    readonly name: string,
    private readonly unknownMethod: UnknownMethod = "null",
  ) {}

  // Calls a native method; rejects with ChannelCallError on an error reply
  // or when no native handler exists.
  async invoke(method: string, args: ChannelValue = NULL): Promise<ChannelValue> {
    const reply = decodeReply(await this.messenger.send(this.name, encodeMethodCall(method, args)));
    switch (reply.kind) {
      case "success":
        return reply.value;
      case "error":
        throw new ChannelCallError(this.name, method, reply.code, reply.message, reply.details);
      case "notImplemented":
        throw new ChannelCallError(this.name, method, "notImplemented", null);
    }
  }

  // The same, with the success reply read by the caller from the message
  // (a long list in a compact form of its own).
  async invokeReading<T>(
    method: string,
    args: ChannelValue,
    read: (reply: ValueReader) => T,
  ): Promise<T> {
    const bytes = await this.messenger.send(this.name, encodeMethodCall(method, args));
    if (bytes.length > 0 && bytes[0] === 0) {
      const r = new ValueReader(bytes);
      r.u8();
      return read(r);
    }
    const reply = decodeReply(bytes);
    if (reply.kind === "error")
      throw new ChannelCallError(this.name, method, reply.code, reply.message, reply.details);
    throw new ChannelCallError(this.name, method, "notImplemented", null);
  }

  // Sets the handler of a native call and (again) installs the channel's
  // dispatcher, taking the name back should another channel have taken it.
  setHandler(method: string, handler: MethodHandler): void {
    this.handlers.set(method, handler);
    this.listen();
  }

  // A handler that reads its arguments from the message itself.
  setReadingHandler(method: string, handler: ReadingHandler): void {
    this.readingHandlers.set(method, handler);
    this.listen();
  }

  // Takes every method without a handler of its own, for channels whose
  // method names are data (a shortcut's name).
  setFallbackHandler(handler: (method: string, args: ChannelValue) => ChannelValue): void {
    this.fallback = handler;
    this.listen();
  }

  // Answers native calls from now on, even before any handler is set.
  listen(): void {
    this.listening = true;
    this.messenger.setMessageHandler(this.name, this.dispatcher);
  }

  // Stops listening; calls on the name then go unanswered by this channel.
  dispose(): void {
    this.handlers.clear();
    this.readingHandlers.clear();
    this.fallback = null;
    if (this.listening) this.messenger.setMessageHandler(this.name, null);
    this.listening = false;
  }

  private async dispatch(message: Uint8Array): Promise<Uint8Array> {
    let method: string;
    let args: ChannelValue;
    try {
      const r = new ValueReader(message);
      method = asText(r.value());
      if (method === "") throw new ChannelValueError("Empty method name");
      const reading = this.readingHandlers.get(method);
      if (reading) return encodeSuccessReply(await reading(r));
      args = r.value();
    } catch (e) {
      return encodeErrorReply("error", errorText(e));
    }
    const fallback = this.fallback;
    const handler =
      this.handlers.get(method) ?? (fallback && ((a: ChannelValue) => fallback(method, a)));
    if (!handler) {
      if (this.unknownMethod === "null") return encodeSuccessReply(NULL);
      if (this.unknownMethod === "error")
        return encodeErrorReply("error", `Unknown method ${method}`);
      return encodeErrorReply("error", this.unknownMethod.errorText(method));
    }
    try {
      return encodeSuccessReply(await handler(args));
    } catch (e) {
      return encodeErrorReply("error", errorText(e));
    }
  }
}

function errorText(e: unknown): string {
  if (e instanceof ChannelValueError || e instanceof Error) return e.message;
  return String(e);
}
