import { ChannelValue, ChannelValueError, NULL } from "./channel_value";
import {
  decodeMethodCall,
  decodeReply,
  encodeErrorReply,
  encodeMethodCall,
  encodeSuccessReply,
} from "./channel_codec";
import type { Messenger } from "./messenger";

// The native side answered with an error, or knows no handler.
export class ChannelCallError extends Error {
  constructor(
    readonly channel: string,
    readonly method: string,
    readonly code: string,
    message: string | null,
    readonly details: ChannelValue = NULL,
  ) {
    super(`${channel} ${method}: ${code}${message ? `: ${message}` : ""}`);
    this.name = "ChannelCallError";
  }
}

export type MethodHandler = (args: ChannelValue) => ChannelValue | Promise<ChannelValue>;

// What a channel answers for a method it has no handler for: null (the
// usual case) or an error.
export type UnknownMethod = "null" | "error";

// One named channel of a window in both directions: calls to the native
// side's handlers, and handlers for the native side's calls.
export class MethodChannel {
  private readonly handlers = new Map<string, MethodHandler>();
  private listening = false;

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

  // Sets the handler of a native call; the first one starts listening.
  setHandler(method: string, handler: MethodHandler): void {
    this.handlers.set(method, handler);
    if (!this.listening) {
      this.listening = true;
      this.messenger.setMessageHandler(this.name, (message) => this.dispatch(message));
    }
  }

  // Stops listening; calls on the name then go unanswered by this channel.
  dispose(): void {
    this.handlers.clear();
    if (this.listening) this.messenger.setMessageHandler(this.name, null);
    this.listening = false;
  }

  private async dispatch(message: Uint8Array): Promise<Uint8Array> {
    let method: string;
    let args: ChannelValue;
    try {
      ({ method, args } = decodeMethodCall(message));
    } catch (e) {
      return encodeErrorReply("error", errorText(e));
    }
    const handler = this.handlers.get(method);
    if (!handler) {
      return this.unknownMethod === "null"
        ? encodeSuccessReply(NULL)
        : encodeErrorReply("error", `Unknown method ${method}`);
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
