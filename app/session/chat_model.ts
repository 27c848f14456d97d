import { NULL, Value, asBool, asText } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";

export const ENABLE_CHAT_CHANNEL = "com.tessaly.viewer/enableChat";
export const CHAT_CHANNEL = "com.tessaly.viewer/chat";
export const CHAT2_CHANNEL = "com.tessaly.viewer/chat2";

// The native side's cap on one text, in UTF-8 bytes.
export const MAX_CHAT_BYTES = 1024;

export type ChatNotice = "none" | "tooLong" | "notSent";

// Chat with the people at the remote computer: the native side says whether
// chat is possible and in which generation, names the desktop and may ask
// for the box; the box sends what the user types. The conversation itself
// is shown at the remote side.
export class ChatModel extends Model {
  private overlay = false;
  private chat = false;
  private chat2 = false;
  private name = "";
  private lastNotice: ChatNotice = "none";
  private starting = false;
  private readonly incoming: MethodChannel | null = null;
  private readonly outgoing: MethodChannel | null = null;
  private readonly outgoing2: MethodChannel | null = null;

  constructor(
    messenger?: Messenger,
    private readonly log: (...args: unknown[]) => void = console.error,
  ) {
    super();
    if (!messenger) return;
    this.outgoing = new MethodChannel(messenger, CHAT_CHANNEL);
    this.outgoing2 = new MethodChannel(messenger, CHAT2_CHANNEL);
    this.incoming = new MethodChannel(messenger, ENABLE_CHAT_CHANNEL);
    this.incoming.setHandler("enableChat", (args) => {
      this.chat = asBool(args);
      this.notify();
      return NULL;
    });
    this.incoming.setHandler("enableChat2", (args) => {
      this.chat2 = asBool(args);
      this.notify();
      return NULL;
    });
    // The native side can open the box, never close it.
    this.incoming.setHandler("show", (args) => {
      const show = asBool(args);
      if (!this.overlay && show) {
        this.overlay = true;
        this.notify();
      }
      return NULL;
    });
    this.incoming.setHandler("setDesktopName", (args) => {
      this.name = asText(args);
      this.notify();
      return NULL;
    });
  }

  get showOverlay(): boolean {
    return this.overlay;
  }
  get isChatEnabled(): boolean {
    return this.chat;
  }
  get isChat2Enabled(): boolean {
    return this.chat2;
  }
  get isEnabled(): boolean {
    return this.chat || this.chat2;
  }
  get desktopName(): string {
    return this.name;
  }
  get chatChannel(): string {
    return this.chat2 ? CHAT2_CHANNEL : CHAT_CHANNEL;
  }
  // Why the last message did not go out, until the next one is typed.
  get notice(): ChatNotice {
    return this.lastNotice;
  }

  private get channel(): MethodChannel | null {
    return this.chat2 ? this.outgoing2 : this.outgoing;
  }

  // Opens the box once the native side has started the chat; a second
  // request while it is shown, or while one is on its way, sends nothing.
  async startChat(): Promise<void> {
    if (this.overlay || this.starting) return;
    this.starting = true;
    try {
      await this.channel?.invoke("start");
      this.overlay = true;
      this.notify();
    } catch (e) {
      this.log("start:", e);
    } finally {
      this.starting = false;
    }
  }

  hideOverlay(): void {
    if (!this.overlay) return;
    this.overlay = false;
    this.lastNotice = "none";
    this.notify();
  }

  clearNotice(): void {
    if (this.lastNotice === "none") return;
    this.lastNotice = "none";
    this.notify();
  }

  // True when the text went out. Empty texts are never sent; one above the
  // native side's cap is refused here rather than cut.
  async sendMessage(text: string): Promise<boolean> {
    if (text.length === 0) return false;
    if (new TextEncoder().encode(text).length > MAX_CHAT_BYTES) {
      this.setNotice("tooLong");
      return false;
    }
    try {
      await this.channel?.invoke("send", Value.string(text));
      this.setNotice("none");
      return true;
    } catch (e) {
      this.log("send:", e);
      this.setNotice("notSent");
      return false;
    }
  }

  private setNotice(notice: ChatNotice): void {
    if (notice === this.lastNotice) return;
    this.lastNotice = notice;
    this.notify();
  }

  override dispose(): void {
    this.incoming?.dispose();
    this.outgoing?.dispose();
    this.outgoing2?.dispose();
    super.dispose();
  }
}
