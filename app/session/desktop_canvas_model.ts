import { NULL, asList, type ChannelValue } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";
import { asInteger, listOfIntegers } from "../utils/channel_args";
import { ZERO_SIZE, type Size } from "../utils/geometry";

export const UPDATE_TEX_INFO_CHANNEL = "com.tessaly.viewer/updateTexInfoCh";

// The window's desktop picture as the native session announces it: which
// texture holds it and how large it is shown.
export class DesktopCanvasModel extends Model {
  private id: number | null = null;
  private visible: Size = ZERO_SIZE;
  private texture: Size = ZERO_SIZE;
  private readonly channel: MethodChannel | null = null;

  // Without a messenger nothing is announced (tests of screens set it directly).
  constructor(messenger?: Messenger) {
    super();
    if (!messenger) return;
    this.channel = new MethodChannel(messenger, UPDATE_TEX_INFO_CHANNEL);
    this.channel.setHandler("updateTextureInfo", (args) => {
      this.updateTextureInfo(args);
      return NULL;
    });
  }

  // null until the first texture description arrives.
  get textureId(): number | null {
    return this.id;
  }

  get visibleSize(): Size {
    return this.visible;
  }

  // The desktop's size in remote pixels: the placement's scale comes from it.
  get textureSize(): Size {
    return this.texture;
  }

  // Items are read in order: an id read before a bad item stays, but
  // nobody is told.
  private updateTextureInfo(args: ChannelValue): void {
    const item = integerReader(args);
    this.id = item(0);
    const texture = { width: item(1), height: item(2) };
    const visible = { width: item(3), height: item(4) };
    this.texture = texture;
    this.visible = visible;
    this.notify();
  }

  setTextureForTest(id: number, texture: Size, visible: Size = texture): void {
    this.id = id;
    this.texture = texture;
    this.visible = visible;
    this.notify();
  }

  override dispose(): void {
    this.channel?.dispose();
    super.dispose();
  }
}

function integerReader(args: ChannelValue): (i: number) => number {
  if (args.kind === "int32s" || args.kind === "int64s") {
    const all = listOfIntegers(args);
    return (i) => {
      const v = all[i];
      if (v === undefined) throw new Error(`Expected at least ${i + 1} integers`);
      return v;
    };
  }
  const list = asList(args);
  return (i) => {
    const v = list[i];
    if (v === undefined) throw new Error(`Expected at least ${i + 1} integers`);
    return asInteger(v);
  };
}
