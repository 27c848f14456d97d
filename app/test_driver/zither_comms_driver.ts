import { NULL, Value, type ChannelValue } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { textAt } from "../utils/channel_args";
import {
  KEY_ATTRIBUTE,
  WidgetStateInspector,
  controlType,
  isTextField,
} from "./widget_state_inspector";

export const ZITHER_COMMS_CHANNEL = "com.tessaly.viewer/zithercomms";
export const ZITHER_COMMS_CB_CHANNEL = "com.tessaly.viewer/zithercommsCb";
const DOUBLE_CLICK_GAP_MS = 50;

type Command = (args: ChannelValue) => Promise<void>;

// Lets the native test link drive this window: every call is answered at
// once and its outcome goes back as a call of its own.
export class ZitherCommsDriver {
  private readonly incoming: MethodChannel;
  private readonly results: MethodChannel;

  constructor(
    messenger: Messenger,
    private readonly root: ParentNode,
    private readonly log: (...args: unknown[]) => void,
  ) {
    this.results = new MethodChannel(messenger, ZITHER_COMMS_CB_CHANNEL);
    this.incoming = new MethodChannel(messenger, ZITHER_COMMS_CHANNEL);
    const commands: Record<string, Command> = {
      tap: (args) => this.tapCommand(args, (el) => this.tap(el, 0)),
      dblclick: (args) => this.tapCommand(args, (el) => this.doubleTap(el)),
      rightclick: (args) => this.tapCommand(args, (el) => this.tap(el, 2)),
      setText: (args) => this.setText(args),
      dialogs: () => this.dialogs(),
      state: (args) => this.state(args),
    };
    for (const [method, run] of Object.entries(commands))
      this.incoming.setHandler(method, (args) => {
        // A failing command is logged and sends no result.
        run(args).catch((e) => this.log(`Test command ${method} failed:`, e));
        return NULL;
      });
  }

  private find(key: string): HTMLElement | null {
    for (const el of this.root.querySelectorAll<HTMLElement>(`[${KEY_ATTRIBUTE}]`))
      if (el.getAttribute(KEY_ATTRIBUTE) === key) return el;
    return null;
  }

  private async send(method: string, text: string | boolean): Promise<void> {
    const value = typeof text === "boolean" ? Value.bool(text) : Value.string(text);
    await this.results.invoke(method, Value.list([value]));
  }

  private async tapCommand(args: ChannelValue, act: (el: HTMLElement) => Promise<void>) {
    const el = this.find(textAt(args, 0));
    if (el) await act(el);
    await this.send("zitherCommsResult", el !== null);
  }

  private async tap(el: HTMLElement, button: 0 | 2): Promise<void> {
    const box = el.getBoundingClientRect();
    const at = {
      bubbles: true,
      cancelable: true,
      composed: true,
      clientX: box.left + box.width / 2,
      clientY: box.top + box.height / 2,
      button,
      buttons: button === 2 ? 2 : 1,
    };
    const PointerEventType = typeof PointerEvent === "function" ? PointerEvent : MouseEvent;
    el.dispatchEvent(new PointerEventType("pointerdown", { ...at, pointerType: "mouse" }));
    el.dispatchEvent(new MouseEvent("mousedown", at));
    el.dispatchEvent(
      new PointerEventType("pointerup", { ...at, buttons: 0, pointerType: "mouse" }),
    );
    el.dispatchEvent(new MouseEvent("mouseup", { ...at, buttons: 0 }));
    el.dispatchEvent(new MouseEvent(button === 2 ? "contextmenu" : "click", { ...at, buttons: 0 }));
    await settle();
  }

  private async doubleTap(el: HTMLElement): Promise<void> {
    await this.tap(el, 0);
    await delay(DOUBLE_CLICK_GAP_MS);
    await this.tap(el, 0);
    el.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, cancelable: true, detail: 2 }));
    await settle();
  }

  private async setText(args: ChannelValue): Promise<void> {
    const key = textAt(args, 0);
    const text = textAt(args, 1);
    const el = this.find(key);
    if (el && isTextField(el)) typeInto(el, text);
    await settle();
    await this.send("zitherCommsResult", el !== null);
  }

  private async dialogs(): Promise<void> {
    const found = new Map<string, string>();
    for (const el of this.root.querySelectorAll(`[${KEY_ATTRIBUTE}]`))
      found.set(el.getAttribute(KEY_ATTRIBUTE)!, controlType(el));
    const text = [...found].map(([key, type]) => `${key}:${type}`).join(", ");
    await this.send("currentWidgetsInView", text);
  }

  private async state(args: ChannelValue): Promise<void> {
    await this.send("widgetState", WidgetStateInspector.state(this.find(textAt(args, 0))));
  }
}

// Sets a field's text the way typing does, so the page's change handlers
// see it: through the element's own value setter, then an input event.
function typeInto(el: HTMLInputElement | HTMLTextAreaElement, text: string): void {
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement : HTMLInputElement;
  Object.getOwnPropertyDescriptor(proto.prototype, "value")?.set?.call(el, text);
  el.dispatchEvent(new Event("input", { bubbles: true }));
  el.dispatchEvent(new Event("change", { bubbles: true }));
}

const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// Lets the page draw: two frames (or, without frames, two turns of the loop).
async function settle(): Promise<void> {
  for (let i = 0; i < 2; i++) {
    await new Promise<void>((resolve) =>
      typeof requestAnimationFrame === "function"
        ? requestAnimationFrame(() => resolve())
        : setTimeout(resolve, 0),
    );
  }
}
