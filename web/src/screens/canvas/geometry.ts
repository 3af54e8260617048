// The canvas editor's model: a world of rectangles seen through a view that pans and zooms.

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface View {
  /** where the world's origin appears on the stage, in stage pixels */
  x: number;
  y: number;
  zoom: number;
}

export interface Point {
  x: number;
  y: number;
}

export type Handle = 'n' | 's' | 'e' | 'w' | 'ne' | 'nw' | 'se' | 'sw';
export const HANDLES: Handle[] = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];

export const MIN_SIZE = 24;
export const ZOOM_MIN = 0.1;
export const ZOOM_MAX = 4;
export const GRID = 24;

export const toWorld = (p: Point, v: View): Point => ({ x: (p.x - v.x) / v.zoom, y: (p.y - v.y) / v.zoom });
export const toStage = (p: Point, v: View): Point => ({ x: p.x * v.zoom + v.x, y: p.y * v.zoom + v.y });

/** Zooms by a factor around a stage point, which stays over the same world point. */
export function zoomAt(v: View, at: Point, factor: number): View {
  const zoom = Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, v.zoom * factor));
  const world = toWorld(at, v);
  return { zoom, x: at.x - world.x * zoom, y: at.y - world.y * zoom };
}

export const snap = (value: number, grid = GRID) => Math.round(value / grid) * grid;

export const moveRect = (r: Rect, dx: number, dy: number): Rect => ({ ...r, x: r.x + dx, y: r.y + dy });

/**
 * The rectangle after dragging one of its eight handles by (dx, dy) world units.
 * The opposite edge or corner stays put; no side gets shorter than `min`. With
 * `keepAspect` a corner keeps the width-to-height ratio (the larger change wins).
 */
export function resizeRect(
  r: Rect,
  handle: Handle,
  dx: number,
  dy: number,
  { min = MIN_SIZE, keepAspect = false } = {},
): Rect {
  let { x, y, w, h } = r;
  const right = r.x + r.w;
  const bottom = r.y + r.h;
  if (handle.includes('e')) w = Math.max(min, r.w + dx);
  if (handle.includes('w')) w = Math.max(min, r.w - dx);
  if (handle.includes('s')) h = Math.max(min, r.h + dy);
  if (handle.includes('n')) h = Math.max(min, r.h - dy);
  if (keepAspect && handle.length === 2 && r.w > 0 && r.h > 0) {
    const ratio = r.w / r.h;
    if (w / r.w >= h / r.h) h = Math.max(min, w / ratio);
    else w = Math.max(min, h * ratio);
    // A side held at the minimum may break the ratio again; the other side follows it.
    if (h === min) w = Math.max(min, h * ratio);
    if (w === min) h = Math.max(min, w / ratio);
  }
  if (handle.includes('w')) x = right - w;
  if (handle.includes('n')) y = bottom - h;
  return { x, y, w, h };
}

/** Where the line from a rectangle's centre towards `to` leaves the rectangle. */
export function edgePoint(r: Rect, to: Point): Point {
  const c = { x: r.x + r.w / 2, y: r.y + r.h / 2 };
  const dx = to.x - c.x;
  const dy = to.y - c.y;
  if (dx === 0 && dy === 0) return c;
  const t = Math.min(dx ? r.w / 2 / Math.abs(dx) : Infinity, dy ? r.h / 2 / Math.abs(dy) : Infinity);
  return { x: c.x + dx * Math.min(1, t), y: c.y + dy * Math.min(1, t) };
}

/** A link between two rectangles, from border to border. */
export function linkLine(a: Rect, b: Rect): [Point, Point] {
  const ca = { x: a.x + a.w / 2, y: a.y + a.h / 2 };
  const cb = { x: b.x + b.w / 2, y: b.y + b.h / 2 };
  return [edgePoint(a, cb), edgePoint(b, ca)];
}

/** The smallest rectangle holding all of them; null for none. */
export function bounds(rects: Rect[]): Rect | null {
  if (!rects.length) return null;
  const x = Math.min(...rects.map((r) => r.x));
  const y = Math.min(...rects.map((r) => r.y));
  return { x, y, w: Math.max(...rects.map((r) => r.x + r.w)) - x, h: Math.max(...rects.map((r) => r.y + r.h)) - y };
}

/** A view that shows the rectangle whole, centred, inside a stage of the given size. */
export function fitView(r: Rect | null, stage: { width: number; height: number }, margin = 48): View {
  if (!r) return { x: stage.width / 2, y: stage.height / 2, zoom: 1 };
  const zoom = Math.min(
    ZOOM_MAX,
    Math.max(ZOOM_MIN, Math.min((stage.width - 2 * margin) / r.w, (stage.height - 2 * margin) / r.h, 1)),
  );
  return { zoom, x: stage.width / 2 - (r.x + r.w / 2) * zoom, y: stage.height / 2 - (r.y + r.h / 2) * zoom };
}

/** A size for an image of w × h placed on the canvas: its own, shrunk to fit `max` on the longer side. */
export function placedSize(w: number, h: number, max = 360): { w: number; h: number } {
  const scale = Math.min(1, max / Math.max(w, h, 1));
  return { w: Math.max(MIN_SIZE, Math.round(w * scale)), h: Math.max(MIN_SIZE, Math.round(h * scale)) };
}

/** A top-left corner for a new object: `start`, moved down and right by a grid step while another object starts there. */
export function freeSpot(rects: Rect[], start: Point, step = GRID): Point {
  const p = { x: snap(start.x, step), y: snap(start.y, step) };
  while (rects.some((r) => r.x === p.x && r.y === p.y)) {
    p.x += step;
    p.y += step;
  }
  return p;
}
