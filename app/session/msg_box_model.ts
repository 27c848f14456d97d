import { NULL, Value, asBool, mapGet, type ChannelValue } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";

export const MSG_BOX_CHANNEL = "com.tessaly.viewer/msgBoxChannel";

export enum MessageType {
  info = "info",
  warning = "warning",
  error = "error",
  question = "question",
}

export type MsgBoxButtons = "ok" | "okCancel" | "yesNo";

export interface MsgBoxRequest {
  // The native side's id of the box, which its answer carries.
  id: number;
  msg: string;
  title: string;
  type: MessageType | null;
  buttons: MsgBoxButtons;
  defaultSecond: boolean;
  // Labels of the first and second buttons; null when the second is absent.
  first: string;
  second: string | null;
}

export interface MsgBoxLabels {
  ok: string;
  cancel: string;
  yes: string;
  no: string;
}

function text(map: ChannelValue, key: string): string | null {
  const v = mapGet(map, Value.string(key));
  return v && v.kind === "string" ? v.value : null;
}

function messageType(icon: string | null): MessageType | null {
  switch (icon) {
    case "error":
      return MessageType.error;
    case "question":
      return MessageType.question;
    case "warning":
      return MessageType.warning;
    case "info":
      return MessageType.info;
    default:
      return null;
  }
}

// The native side's message boxes, one at a time in the order asked; each
// answers with its id and the button the user pressed: true for the first.
// A page that starts afresh is sent the boxes still open again; a box its
// owner withdraws goes, shown or waiting.
export class MsgBoxModel extends Model {
  private readonly queue: MsgBoxRequest[] = [];
  private readonly channel: MethodChannel | null;

  constructor(
    messenger: Messenger | null = null,
    private readonly labels: () => MsgBoxLabels = () => ({
      ok: "OK",
      cancel: "Cancel",
      yes: "Yes",
      no: "No",
    }),
    private readonly log: (...args: unknown[]) => void = console.error,
  ) {
    super();
    this.channel = messenger ? new MethodChannel(messenger, MSG_BOX_CHANNEL) : null;
    this.channel?.setHandler("show", (args) => {
      this.show(args);
      return NULL;
    });
    this.channel?.setHandler("withdraw", (args) => {
      if (args.kind === "int32") this.withdraw(args.value);
      return NULL;
    });
  }

  get current(): MsgBoxRequest | null {
    return this.queue[0] ?? null;
  }

  show(args: ChannelValue): void {
    const id = mapGet(args, Value.string("id"));
    if (id?.kind !== "int32") {
      // Its answer could reach no box.
      this.log("msgBox show without an id");
      return;
    }
    const l = this.labels();
    const raw = text(args, "buttons");
    const buttons: MsgBoxButtons = raw === "okCancel" || raw === "yesNo" ? raw : "ok";
    const okText = text(args, "okText");
    const cancelText = text(args, "cancelText");
    const defaultSecond = mapGet(args, Value.string("defaultSecond"));
    this.queue.push({
      id: id.value,
      msg: text(args, "msg") ?? "",
      title: text(args, "title") ?? "",
      type: messageType(text(args, "icon")),
      buttons,
      defaultSecond:
        defaultSecond !== undefined && defaultSecond.kind === "bool" && asBool(defaultSecond),
      first: okText ?? (buttons === "yesNo" ? l.yes : l.ok),
      second:
        buttons === "ok" && cancelText === null
          ? null
          : (cancelText ?? (buttons === "yesNo" ? l.no : l.cancel)),
    });
    this.notify();
  }

  // Its owner no longer asks: what it said is past.
  withdraw(id: number): void {
    const at = this.queue.findIndex((box) => box.id === id);
    if (at < 0) return;
    this.queue.splice(at, 1);
    this.notify();
  }

  // The user's choice for the box on show; the next one follows.
  answer(first: boolean): void {
    const box = this.queue.shift();
    if (!box) return;
    this.notify();
    this.channel
      ?.invoke("msgBoxResult", Value.list([Value.int32(box.id), Value.bool(first)]))
      .catch((e: unknown) => this.log("msgBoxResult:", e));
  }

  override dispose(): void {
    this.channel?.dispose();
    super.dispose();
  }
}
