import { Model } from "../model/model";

// One element of a server's sign-in form; which are enabled and visible is
// the native side's to say.
export class UiElement extends Model {
  enabled = true;
  visible = true;

  constructor(readonly id: string) {
    super();
  }
}

// A text field of the form. The value starts as the form's initial value,
// and that value is what the form answers until the user types.
export class UiEdit extends UiElement {
  constructor(
    id: string,
    readonly label: string | null,
    public textVisible: boolean,
    private text: string,
  ) {
    super(id);
  }

  get value(): string {
    return this.text;
  }

  setValue(text: string): void {
    this.text = text;
    this.notify();
  }
}
