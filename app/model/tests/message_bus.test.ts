import { describe, expect, it } from "vitest";
import { MessageBus, MessageBusMessage } from "../message_bus";

describe("MessageBus", () => {
  it("calls each subscription in order, twice for a callback subscribed twice", () => {
    const bus = new MessageBus();
    const calls: string[] = [];
    const a = () => calls.push("a");
    bus.subscribeCallback(MessageBusMessage.ShowAudioDialogWindowMessage, a);
    bus.subscribeCallback(MessageBusMessage.ShowAudioDialogWindowMessage, () => calls.push("b"));
    bus.subscribeCallback(MessageBusMessage.ShowAudioDialogWindowMessage, a);
    bus.subscribeCallback(MessageBusMessage.ShowPreConnectionDialogMessage, () => calls.push("p"));
    bus.send(MessageBusMessage.ShowAudioDialogWindowMessage);
    expect(calls).toEqual(["a", "b", "a"]);
  });

  it("ignores a message nobody subscribed to", () => {
    expect(() =>
      new MessageBus().send(MessageBusMessage.ShowInteractiveTextWindowMessage),
    ).not.toThrow();
  });
});
