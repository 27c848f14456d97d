import { ChannelValue, NULL } from "./channel_value";
import { decodeMethodCall, decodeReply, encodeMethodCall, Reply } from "./channel_codec";
import type { MessageHandler, Messenger } from "./messenger";

export type FakeReply = Uint8Array | Promise<Uint8Array>;

export interface SentCall {
  channel: string;
  method: string;
  args: ChannelValue;
}

// A native side for tests: records what the interface sends, answers from a
// script of replies, and plays the native side's calls into the interface.
export class FakeMessenger implements Messenger {
  readonly sent: SentCall[] = [];
  private readonly handlers = new Map<string, MessageHandler>();
  private readonly answers = new Map<string, (args: ChannelValue) => FakeReply>();
  private readonly anyAnswers = new Map<
    string,
    (method: string, args: ChannelValue) => FakeReply
  >();

  // The reply the native side gives to a method on a channel; a promise
  // holds the reply back until it settles.
  answer(channel: string, method: string, reply: (args: ChannelValue) => FakeReply): void {
    this.answers.set(`${channel}\n${method}`, reply);
  }

  // The reply to every method on a channel that has no answer of its own.
  answerAny(channel: string, reply: (method: string, args: ChannelValue) => FakeReply): void {
    this.anyAnswers.set(channel, reply);
  }

  async send(channel: string, message: Uint8Array): Promise<Uint8Array> {
    const { method, args } = decodeMethodCall(message);
    this.sent.push({ channel, method, args });
    const any = this.anyAnswers.get(channel);
    const reply =
      this.answers.get(`${channel}\n${method}`) ?? (any && ((a: ChannelValue) => any(method, a)));
    return reply ? reply(args) : new Uint8Array();
  }

  setMessageHandler(channel: string, handler: MessageHandler | null): void {
    if (handler) this.handlers.set(channel, handler);
    else this.handlers.delete(channel);
  }

  hasHandler(channel: string): boolean {
    return this.handlers.has(channel);
  }

  // A call from the native side; the not-implemented reply when nobody listens.
  async call(channel: string, method: string, args: ChannelValue = NULL): Promise<Reply> {
    return this.deliver(channel, encodeMethodCall(method, args));
  }

  // The same with the call's bytes made beforehand (benchmarks leave the
  // encoding out of what they time).
  async deliver(channel: string, message: Uint8Array): Promise<Reply> {
    const handler = this.handlers.get(channel);
    if (!handler) return { kind: "notImplemented" };
    return decodeReply(await handler(message));
  }

  sentOn(channel: string): SentCall[] {
    return this.sent.filter((s) => s.channel === channel);
  }
}
