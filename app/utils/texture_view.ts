import type { TexturePlacement } from "../engine/texture_placement";

// A box in CSS pixels of the viewport (a DOMRect's fields).
export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

// Where the desktop texture shows: the part of the content box (the whole
// shown desktop, moved by scrolling) that lies inside the viewport box.
// null when nothing of it is visible or no scale can be formed.
export function desktopPlacement(
  textureId: bigint,
  content: Box,
  viewport: Box,
  textureWidth: number,
  deviceScale: number,
  textureHeight = 0,
): TexturePlacement | null {
  if (textureWidth <= 0 || content.width <= 0 || content.height <= 0) return null;
  const left = Math.max(content.left, viewport.left);
  const top = Math.max(content.top, viewport.top);
  const right = Math.min(content.left + content.width, viewport.left + viewport.width);
  const bottom = Math.min(content.top + content.height, viewport.top + viewport.height);
  if (right <= left || bottom <= top) return null;
  const scale = content.width / textureWidth;
  // Stretched to fit its window, the desktop keeps no proportions.
  const scaleY = textureHeight > 0 ? content.height / textureHeight : scale;
  const stretched = Math.abs(scaleY - scale) > 1e-9;
  return {
    textureId,
    rect: { x: left, y: top, width: right - left, height: bottom - top },
    scrollX: (left - content.left) / scale,
    scrollY: (top - content.top) / scaleY,
    scale,
    ...(stretched ? { scaleY } : {}),
    clip: null,
    deviceScale,
  };
}

export function samePlacement(a: TexturePlacement | null, b: TexturePlacement | null): boolean {
  return JSON.stringify(a, bigintText) === JSON.stringify(b, bigintText);
}

const bigintText = (_: string, v: unknown) => (typeof v === "bigint" ? v.toString() : v);
