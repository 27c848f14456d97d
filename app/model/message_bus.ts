// Lets session models ask the session page to open a dialog. A message is
// its type alone; there is no unsubscribing, as both ends live as long as
// the window.
export enum MessageBusMessage {
  ShowPreConnectionDialogMessage = "ShowPreConnectionDialogMessage",
  ShowInteractiveTextWindowMessage = "ShowInteractiveTextWindowMessage",
  ShowAudioDialogWindowMessage = "ShowAudioDialogWindowMessage",
}

export class MessageBus {
  private readonly callbacks = new Map<MessageBusMessage, (() => void)[]>();

  subscribeCallback(type: MessageBusMessage, callback: () => void): void {
    let list = this.callbacks.get(type);
    if (!list) this.callbacks.set(type, (list = []));
    list.push(callback);
  }

  send(type: MessageBusMessage): void {
    for (const callback of [...(this.callbacks.get(type) ?? [])]) callback();
  }
}
