import { Model } from "../model/model";
import type { MessageBus } from "../model/message_bus";

// Placeholder: its channels come later; it opens its dialog through the
// window's message bus.
export class InteractiveTextModel extends Model {
  constructor(readonly bus: MessageBus) {
    super();
  }
}
