import { rectFrom, type Rect } from "../utils/geometry";

// A tile at zoom 1.0, and the space between rows; all scale with the zoom.
export const TILE_WIDTH = 131;
export const TILE_HEIGHT = 106;
export const TILE_ROW_GAP = 20;

// How many tiles of side 131 x zoom fit along an extent; at least one, so a
// view narrower or lower than one tile still shows (and pages) its devices.
export function tilesAlong(extent: number, zoomLevel: number): number {
  const n = Math.floor(extent / (TILE_WIDTH * zoomLevel));
  return Number.isFinite(n) && n >= 1 ? n : 1;
}

// The grid of device tiles in an extent w across: as many columns as whole
// tiles fit, sharing the width, rows 126 x zoom apart, each tile centred in
// its cell.
export class DeviceListGridDelegate {
  readonly columns: number;
  readonly columnPitch: number;
  readonly tileHeight: number;
  readonly rowPitch: number;

  constructor(
    readonly width: number,
    readonly zoomLevel: number,
  ) {
    this.columns = tilesAlong(width, zoomLevel);
    this.columnPitch = width / this.columns;
    this.tileHeight = TILE_HEIGHT * zoomLevel;
    this.rowPitch = (TILE_HEIGHT + TILE_ROW_GAP) * zoomLevel;
  }

  // The height that count tiles take.
  extent(count: number): number {
    return Math.ceil(count / this.columns) * this.rowPitch;
  }

  cell(index: number): Rect {
    return rectFrom(
      {
        x: (index % this.columns) * this.columnPitch,
        y: Math.floor(index / this.columns) * this.rowPitch,
      },
      { width: this.columnPitch, height: this.tileHeight },
    );
  }

  // The tile at its zoomed size, centred in its cell.
  tile(index: number): Rect {
    const cell = this.cell(index);
    const width = TILE_WIDTH * this.zoomLevel;
    return rectFrom(
      { x: cell.left + (this.columnPitch - width) / 2, y: cell.top },
      { width, height: this.tileHeight },
    );
  }
}
