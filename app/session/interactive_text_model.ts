import {
  NULL,
  Value,
  asBool,
  asInt32,
  asList,
  asText,
  type ChannelValue,
} from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";
import { MessageBusMessage, type MessageBus } from "../model/message_bus";
import {
  UiCheck,
  UiChoice,
  UiEdit,
  UiElement,
  UiElementCode,
  UiList,
  UiMessage,
} from "./ui_element";

export const INTERACTIVE_TEXT_CHANNEL = "com.tessaly.viewer/interactiveText";

// A value past the end of a short list reads as null, and fails as a value
// of the wrong kind where one is needed.
function at(items: readonly ChannelValue[], i: number): ChannelValue {
  return items[i] ?? NULL;
}

function optionalText(v: ChannelValue): string | null {
  return v.kind === "null" ? null : asText(v);
}

function texts(items: readonly ChannelValue[]): string[] {
  return items.map(asText);
}

// An element from its wire form: code, id, two texts the page does not use,
// then the kind's own items.
function elementOf(items: readonly ChannelValue[]): UiElement {
  const code = asInt32(at(items, 0)) - 1;
  const id = asText(at(items, 1));
  switch (code) {
    case UiElementCode.edit:
      // Then label, echo, the placeholder, the server's initial text, and
      // the value to show: the session's user name or the server's text.
      return new UiEdit(
        id,
        optionalText(at(items, 4)),
        asBool(at(items, 5)),
        optionalText(at(items, 8)) ?? "",
        optionalText(at(items, 6)),
      );
    case UiElementCode.choice:
      // Whether a value may be typed instead (at(items, 5)) is not offered.
      return new UiChoice(
        id,
        optionalText(at(items, 4)),
        asInt32(at(items, 6)),
        texts(items.slice(7)),
      );
    case UiElementCode.list:
      return new UiList(
        id,
        optionalText(at(items, 4)),
        asInt32(at(items, 5)),
        texts(items.slice(6)),
      );
    case UiElementCode.check:
      return new UiCheck(id, asText(at(items, 4)), asBool(at(items, 5)));
    case UiElementCode.message:
      return new UiMessage(id, asText(at(items, 4)));
    default:
      throw new Error(`Unknown element code ${code + 1}`);
  }
}

// A server's interactive-text form in the session window. The native side
// evaluates the form's rules: the model sends the answers after every
// change and takes back each element's state and whether Sign in may be
// pressed. Answers leave the model once sent.
export class InteractiveTextModel extends Model {
  elements: UiElement[] = [];
  okEnabled = true;
  // Counts forms, so that a form shown before the page drew still opens it.
  formGeneration = 0;

  private readonly channel: MethodChannel | null;
  private readonly unsubscribes: (() => void)[] = [];

  constructor(
    readonly bus: MessageBus,
    messenger: Messenger | null = null,
    private readonly log: (...args: unknown[]) => void = console.error,
  ) {
    super();
    this.channel = messenger ? new MethodChannel(messenger, INTERACTIVE_TEXT_CHANNEL) : null;
    this.channel?.setHandler("showInteractiveTextWindow", (args) => {
      this.showInteractiveTextWindow(args);
      return NULL;
    });
    this.channel?.setHandler("updateInteractiveTextWindow", (args) => {
      this.updateInteractiveTextWindow(args);
      return NULL;
    });
  }

  showInteractiveTextWindow(args: ChannelValue): void {
    if (args.kind !== "list") throw new Error(`Expected a List parameter, but got ${args.kind}`);
    this.clear();
    for (const item of args.value) {
      if (item.kind !== "list" || item.value.length === 0)
        throw new Error(`Expected not empty List parameter, but got ${item.kind}`);
      this.addElement(elementOf(item.value));
    }
    this.formGeneration++;
    this.notify();
    this.bus.send(MessageBusMessage.ShowInteractiveTextWindowMessage);
    this.evaluateElementExpression();
  }

  updateInteractiveTextWindow(args: ChannelValue): void {
    for (const entry of asList(args)) {
      if (entry.kind !== "list" || entry.value.length <= 2) continue;
      const id = at(entry.value, 0);
      const enabled = at(entry.value, 1);
      const visible = at(entry.value, 2);
      if (id.kind !== "string" || enabled.kind !== "bool" || visible.kind !== "bool") continue;
      const element = this.elements.find((e) => e.id === id.value);
      if (element) {
        element.enabled = enabled.value;
        element.visible = visible.value;
      }
      if (id.value === "buttonOk") this.okEnabled = enabled.value;
    }
    this.notify();
  }

  addElement(element: UiElement): void {
    this.unsubscribes.push(
      element.subscribe(() => {
        this.notify();
        this.evaluateElementExpression();
      }),
    );
    this.elements.push(element);
  }

  // Hidden elements are answered too; messages have nothing to evaluate.
  evaluateElementExpression(): void {
    this.send(
      "evaluateExpr",
      Value.list(
        this.elements.filter((e) => e.code !== UiElementCode.message).map((e) => e.toList()),
      ),
    );
  }

  // Sign in answers every element; Cancel sends an empty list.
  process(accepted: boolean): void {
    const answers = accepted ? this.elements.map((e) => e.toList()) : [];
    this.clear();
    this.notify();
    this.send("response", Value.list(answers));
  }

  // The form's elements go with what was typed into them.
  private clear(): void {
    for (const unsubscribe of this.unsubscribes.splice(0)) unsubscribe();
    this.elements = [];
  }

  // Sent and not awaited; a failure is logged by method name only.
  private send(method: string, args: ChannelValue): void {
    this.channel?.invoke(method, args).catch((e: unknown) => this.log(`${method}:`, e));
  }

  override dispose(): void {
    this.clear();
    this.channel?.dispose();
    super.dispose();
  }
}
