import { Value, type ChannelValue } from "../engine/channel_value";
import { Model } from "../model/model";

// The kinds of a server's form elements; the wire code is the index plus 1.
export enum UiElementCode {
  edit,
  choice,
  list,
  check,
  message,
}

export function wireCode(code: UiElementCode): number {
  return code + 1;
}

// One element of a server's sign-in form; which are enabled and visible is
// the native side's to say.
export abstract class UiElement extends Model {
  enabled = true;
  visible = true;

  constructor(readonly id: string) {
    super();
  }

  abstract readonly code: UiElementCode;

  // The element's answer as the native side reads it.
  abstract toList(): ChannelValue;

  protected answer(...values: ChannelValue[]): ChannelValue {
    return Value.list([Value.int32(wireCode(this.code)), Value.string(this.id), ...values]);
  }
}

// A text shown to the user. It has nothing to answer; a confirmed form
// still names it, so that a form of messages only is not taken for a cancel.
export class UiMessage extends UiElement {
  readonly code = UiElementCode.message;

  constructor(
    id: string,
    readonly text: string,
  ) {
    super(id);
  }

  toList(): ChannelValue {
    return this.answer();
  }
}

export class UiCheck extends UiElement {
  readonly code = UiElementCode.check;

  constructor(
    id: string,
    readonly label: string,
    public checked: boolean,
  ) {
    super(id);
  }

  setChecked(value: boolean): void {
    this.checked = value;
    this.notify();
  }

  toList(): ChannelValue {
    return this.answer(Value.bool(this.checked));
  }
}

// Rows with one of them chosen by the server.
export class UiList extends UiElement {
  readonly code = UiElementCode.list;
  selectedIndex: number;

  constructor(
    id: string,
    readonly label: string | null,
    readonly initialIndex: number,
    readonly items: readonly string[],
  ) {
    super(id);
    this.selectedIndex = initialIndex;
  }

  toList(): ChannelValue {
    return this.answer(Value.int32(this.selectedIndex));
  }
}

export class UiChoice extends UiElement {
  readonly code = UiElementCode.choice;
  selectedIndex: number;

  constructor(
    id: string,
    readonly label: string | null,
    readonly initialIndex: number,
    readonly choices: readonly string[],
  ) {
    super(id);
    this.selectedIndex = initialIndex;
  }

  // The text of the chosen item; "" when none is.
  get selectedText(): string {
    return this.choices[this.selectedIndex] ?? "";
  }

  setChoice(index: number): void {
    this.selectedIndex = index;
    this.notify();
  }

  toList(): ChannelValue {
    return this.answer(Value.int32(this.selectedIndex), Value.string(this.selectedText));
  }
}

// A text field of the form. The value starts as the form's initial value,
// and that value is what the form answers until the user types. A field the
// server asked to mask stays secret even while the user shows its text.
export class UiEdit extends UiElement {
  readonly code = UiElementCode.edit;
  readonly secret: boolean;

  constructor(
    id: string,
    readonly label: string | null,
    public textVisible: boolean,
    private text: string,
    readonly placeholder: string | null = null,
  ) {
    super(id);
    this.secret = !textVisible;
  }

  get value(): string {
    return this.text;
  }

  setValue(text: string): void {
    this.text = text;
    this.notify();
  }

  toList(): ChannelValue {
    return this.answer(Value.string(this.text));
  }
}
