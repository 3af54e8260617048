// Where menus go on screen. Plain arithmetic on rectangles, so that the rules can be
// tested without a page: a menu opens at the pointer and stays inside the window.

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface Rect extends Point, Size {}

/** the gap kept between a menu and the window's edge */
export const MENU_MARGIN = 4;

/**
 * One axis: from `at` towards the end when the length fits before `end - margin`,
 * otherwise ending at `at` (the menu opens the other way, still touching the pointer);
 * never before `margin`, which wins when neither way has room.
 */
function along(at: number, length: number, end: number, margin: number): number {
  return Math.max(margin, at + length <= end - margin ? at : at - length);
}

/** The top-left corner of a context menu opened at `pointer`. */
export function placeMenu(pointer: Point, menu: Size, view: Size, margin = MENU_MARGIN): Point {
  return { x: along(pointer.x, menu.width, view.width, margin), y: along(pointer.y, menu.height, view.height, margin) };
}

/**
 * The top-left corner of a submenu beside its item: to the right of the menu when it
 * fits there, else to its left; level with the item, moved up to stay inside.
 */
export function placeSubmenu(item: Rect, menu: Size, view: Size, margin = MENU_MARGIN): Point {
  const right = item.x + item.width;
  const x = right + menu.width <= view.width - margin ? right : Math.max(margin, item.x - menu.width);
  const y = Math.max(margin, Math.min(item.y, view.height - margin - menu.height));
  return { x, y };
}
