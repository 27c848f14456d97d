import {
  ZERO_POINT,
  ZERO_SIZE,
  rectContains,
  rectFrom,
  type Point,
  type Rect,
  type Size,
} from "../utils/geometry";

// A window's size and position and the rectangle they make.
export class WindowGeometry {
  static readonly zero = new WindowGeometry(ZERO_SIZE, ZERO_POINT);
  readonly rect: Rect;

  constructor(
    readonly size: Size,
    readonly position: Point,
  ) {
    this.rect = rectFrom(position, size);
  }

  contains(p: Point): boolean {
    return rectContains(this.rect, p);
  }
}

// Where a window's part of the remote desktop lies in its texture.
export interface TextureInfo {
  readonly textureSize: Size;
  readonly visibleSize: Size;
  readonly offset: Point;
}

export const ZERO_TEXTURE_INFO: TextureInfo = Object.freeze({
  textureSize: ZERO_SIZE,
  visibleSize: ZERO_SIZE,
  offset: ZERO_POINT,
});
