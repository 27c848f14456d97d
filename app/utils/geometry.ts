// Plain geometry in logical pixels.
export interface Point {
  readonly x: number;
  readonly y: number;
}

export interface Size {
  readonly width: number;
  readonly height: number;
}

export interface Rect {
  readonly left: number;
  readonly top: number;
  readonly right: number;
  readonly bottom: number;
}

export const ZERO_POINT: Point = Object.freeze({ x: 0, y: 0 });
export const ZERO_SIZE: Size = Object.freeze({ width: 0, height: 0 });
export const ZERO_RECT: Rect = Object.freeze({ left: 0, top: 0, right: 0, bottom: 0 });

export const rectFrom = (p: Point, s: Size): Rect => ({
  left: p.x,
  top: p.y,
  right: p.x + s.width,
  bottom: p.y + s.height,
});

export const rectSize = (r: Rect): Size => ({ width: r.right - r.left, height: r.bottom - r.top });

// Left and top edges inside, right and bottom outside.
export const rectContains = (r: Rect, p: Point): boolean =>
  p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
