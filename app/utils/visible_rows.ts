// Rows built beyond each edge of the window, so a small scroll shows rows
// that are already there.
const OVERSCAN = 3;

// Which rows of a list of fixed-height rows show in a window on it.
export function visibleRows(
  count: number,
  scrollTop: number,
  height: number,
  rowHeight: number,
): { first: number; end: number } {
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - OVERSCAN);
  const end = Math.min(count, Math.ceil((scrollTop + height) / rowHeight) + OVERSCAN);
  return { first, end: Math.max(first, end) };
}
