import { NULL, Value, type ChannelValue } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";

export const C_DESKTOP_CHANNEL = "com.tessaly.viewer/CDesktopChannel";
export const KEY_HANDLER_CHANNEL = "com.tessaly.viewer/keyHandler";

// Input of the session window to the native session. Calls are not
// awaited: a pointer event is never held up by the native side's answer.
export class CDesktopModel {
  private readonly desktop: MethodChannel;
  private readonly keys: MethodChannel;

  constructor(
    messenger: Messenger,
    private readonly log: (...args: unknown[]) => void = console.error,
  ) {
    this.desktop = new MethodChannel(messenger, C_DESKTOP_CHANNEL);
    this.keys = new MethodChannel(messenger, KEY_HANDLER_CHANNEL);
  }

  buttonDown(buttons: number, x: number, y: number): void {
    this.send(
      this.desktop,
      "buttonDown",
      Value.list([Value.int32(buttons), Value.double(x), Value.double(y)]),
    );
  }

  buttonReleased(x: number, y: number): void {
    this.send(this.desktop, "buttonReleased", doubles(x, y));
  }

  onPointerHover(x: number, y: number): void {
    this.send(this.desktop, "onPointerHover", doubles(x, y));
  }

  onPointerZoomUpdateEvent(dx: number, dy: number, x: number, y: number): void {
    this.send(this.desktop, "onPointerZoomUpdateEvent", doubles(dx, dy, x, y));
  }

  keyDown(keysym: number, keyCode: number): void {
    this.send(this.desktop, "keyDown", Value.list([Value.int32(keysym), Value.int32(keyCode)]));
  }

  keyUp(keysym: number): void {
    this.send(this.desktop, "keyUp", Value.list([Value.int32(keysym)]));
  }

  closeSession(): void {
    this.send(this.desktop, "closeSession");
  }

  // A new connection at once, for a server that does not respond.
  reconnectSession(): void {
    this.send(this.desktop, "reconnectSession");
  }

  startHandlingKeys(): void {
    this.send(this.keys, "startHandlingKeys");
  }

  stopHandlingKeys(): void {
    this.send(this.keys, "stopHandlingKeys");
  }

  private send(channel: MethodChannel, method: string, args: ChannelValue = NULL): void {
    channel.invoke(method, args).catch((e) => this.log(`${method}:`, e));
  }
}

const doubles = (...values: number[]) => Value.list(values.map(Value.double));
