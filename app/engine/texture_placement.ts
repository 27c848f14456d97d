import { ChannelValue, MapEntry, NULL, Value } from "./channel_value";
import type { Messenger } from "./messenger";
import { MethodChannel } from "./method_channel";

// Where a native texture shows in the window: the host paints it under the
// page, so the page leaves that area clear. See docs/interface/textures.md.
export const TEXTURE_PLACEMENT_CHANNEL = "com.tessaly.viewer/texture_placement";

// CSS pixels of the viewport.
export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface TexturePlacement {
  textureId: bigint;
  rect: Rect;
  // The texture pixel shown at the rectangle's top-left.
  scrollX: number;
  scrollY: number;
  // CSS pixels per texture pixel.
  scale: number;
  // The same down, when it differs (a desktop stretched to its window).
  scaleY?: number;
  // Limits the rectangle further (a scrolled container's visible part).
  clip: Rect | null;
  // Device pixels per CSS pixel.
  deviceScale: number;
}

const rectEntries = (r: Rect): MapEntry[] => [
  [Value.string("x"), Value.double(r.x)],
  [Value.string("y"), Value.double(r.y)],
  [Value.string("width"), Value.double(r.width)],
  [Value.string("height"), Value.double(r.height)],
];

export function placementValue(p: TexturePlacement): ChannelValue {
  return Value.map([
    [Value.string("id"), Value.int64(p.textureId)],
    ...rectEntries(p.rect),
    [Value.string("scrollX"), Value.double(p.scrollX)],
    [Value.string("scrollY"), Value.double(p.scrollY)],
    [Value.string("scale"), Value.double(p.scale)],
    ...(p.scaleY === undefined
      ? []
      : ([[Value.string("scaleY"), Value.double(p.scaleY)]] as MapEntry[])),
    [Value.string("clip"), p.clip ? Value.map(rectEntries(p.clip)) : NULL],
    [Value.string("deviceScale"), Value.double(p.deviceScale)],
  ]);
}

// The page's end of the placement channel. A refused placement rejects
// with the host's ChannelCallError and nothing is drawn for it.
export class TexturePlacer {
  private readonly channel: MethodChannel;

  constructor(messenger: Messenger) {
    this.channel = new MethodChannel(messenger, TEXTURE_PLACEMENT_CHANNEL);
  }

  async place(p: TexturePlacement): Promise<void> {
    await this.channel.invoke("place", placementValue(p));
  }

  // Shows the texture over the element's box, as the element lies now.
  async placeOver(
    textureId: bigint,
    element: Element,
    view: { scrollX?: number; scrollY?: number; scale?: number; clip?: Rect | null } = {},
  ): Promise<void> {
    const box = element.getBoundingClientRect();
    await this.place({
      textureId,
      rect: { x: box.left, y: box.top, width: box.width, height: box.height },
      scrollX: view.scrollX ?? 0,
      scrollY: view.scrollY ?? 0,
      scale: view.scale ?? 1,
      clip: view.clip ?? null,
      deviceScale: globalThis.devicePixelRatio || 1,
    });
  }

  async remove(textureId: bigint): Promise<void> {
    await this.channel.invoke("remove", Value.map([[Value.string("id"), Value.int64(textureId)]]));
  }
}
