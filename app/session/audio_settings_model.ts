import type { AppEngine } from "../app_engine";
import { NULL, Value, asBool, asText, type ChannelValue } from "../engine/channel_value";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";
import { MessageBusMessage, type MessageBus } from "../model/message_bus";
import { KeyboardShortcut, KeyboardShortcuts } from "./keyboard_shortcuts";

export const AUDIO_CHANNEL = "com.tessaly.viewer/audioChannel";
export const AUDIO_DIALOG_CHANNEL = "com.tessaly.viewer/audioDialogChannel";

// The three texts of the session's audio prompt, as the native side sends them.
export type AudioDialogText = readonly [string, string, string];

// A session window's audio: whether the connection has it and whether it
// is muted (as the native side says), the toolbar's and the shortcut's
// mute, and the audio prompt, opened through the window's message bus.
// Methods the native side sends that are not its own are ignored.
export class AudioSettingsModel extends Model {
  private enabledFlag = false;
  private mutedFlag = true;
  private texts: AudioDialogText | null = null;
  private readonly audio: MethodChannel;
  private readonly dialog: MethodChannel;

  constructor(
    engine: AppEngine,
    readonly bus: MessageBus,
  ) {
    super();
    this.audio = new MethodChannel(engine.messenger, AUDIO_CHANNEL);
    this.dialog = new MethodChannel(engine.messenger, AUDIO_DIALOG_CHANNEL);
    this.audio.setHandler("muted", (args) => {
      this.mutedFlag = asBool(args);
      this.notify();
      return NULL;
    });
    this.audio.setHandler("enabled", (args) => {
      this.enabledFlag = asBool(args);
      this.notify();
      return NULL;
    });
    this.dialog.setHandler("showAudioDialog", (args) => {
      this.showAudioDialogWindow(args);
      return NULL;
    });
    KeyboardShortcuts.addShortcut(
      engine,
      new KeyboardShortcut(
        "audio_settings",
        () => true,
        () => this.toggleAudioButton(),
      ),
    );
  }

  get enabled(): boolean {
    return this.enabledFlag;
  }

  get muted(): boolean {
    return this.mutedFlag;
  }

  get audioDialogText(): AudioDialogText | null {
    return this.texts;
  }

  // Throws, and shows nothing, for anything but a list of three texts.
  showAudioDialogWindow(args: ChannelValue): void {
    const length = args.kind === "list" ? args.value.length : 0;
    if (args.kind !== "list" || length !== 3)
      throw new Error(
        `Expected a List parameter with 3 elements, but got ${args.kind} length: ${length}`,
      );
    const [a, b, c] = args.value.map(asText) as [string, string, string];
    this.texts = [a, b, c];
    this.notify();
    this.bus.send(MessageBusMessage.ShowAudioDialogWindowMessage);
  }

  // From the toolbar's button or the shortcut.
  toggleAudioButton(): void {
    this.mute(!this.mutedFlag, false);
  }

  // From the audio prompt.
  toggleAudioDialogButton(muteWanted: boolean): void {
    this.mute(muteWanted, true);
  }

  private mute(wanted: boolean, fromDialog: boolean): void {
    this.audio
      .invoke("mute", Value.list([Value.bool(wanted), Value.bool(fromDialog)]))
      .catch(() => undefined);
  }

  override dispose(): void {
    this.audio.dispose();
    this.dialog.dispose();
    super.dispose();
  }
}
