export const BUMP_ZONE = 10;
export const BUMP_REPEAT_MS = 50;

// The new offset of one axis for a pointer at `position` of a viewport: in
// the edge zones the view moves toward that edge, faster nearer to it.
export function scrollAmount(
  position: number,
  content: number,
  viewport: number,
  current: number,
  speed: number,
): number {
  if (content <= viewport) return 0;
  let step = 0;
  if (position < BUMP_ZONE) step = position - BUMP_ZONE;
  else if (position >= viewport - BUMP_ZONE) step = position - (viewport - BUMP_ZONE) + 1;
  const next = current + step * speed;
  return Math.min(Math.max(next, 0), content - viewport);
}
