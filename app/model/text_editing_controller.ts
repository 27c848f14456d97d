import { Model } from "./model";

// The text of an editable field, owned outside the field: the field shows
// it and writes the user's edits back; owners subscribe to follow them.
export class TextEditingController extends Model {
  constructor(private value = "") {
    super();
  }

  get text(): string {
    return this.value;
  }

  // Notifies only when the text changes.
  set text(text: string) {
    if (text === this.value) return;
    this.value = text;
    this.notify();
  }
}
