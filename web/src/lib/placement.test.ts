import { describe, expect, it } from 'vitest';
import { placeMenu, placeSubmenu } from './placement';

const view = { width: 1040, height: 640 };
const menu = { width: 180, height: 190 };

describe('a context menu at the pointer', () => {
  it.each([
    ['room to the right and below: its corner is the pointer', { x: 300, y: 200 }, { x: 300, y: 200 }],
    ['at the right edge: it opens to the left, ending at the pointer', { x: 1000, y: 200 }, { x: 820, y: 200 }],
    ['on the last pixel column', { x: 1039, y: 200 }, { x: 859, y: 200 }],
    ['near the bottom: it opens upwards', { x: 300, y: 600 }, { x: 300, y: 410 }],
    ['in the bottom right corner: both', { x: 1030, y: 630 }, { x: 850, y: 440 }],
    ['exactly fitting before the margin stays to the right', { x: 856, y: 446 }, { x: 856, y: 446 }],
  ])('%s', (_name, pointer, expected) => expect(placeMenu(pointer, menu, view)).toEqual(expected));

  it.each([
    { x: 5, y: 5 },
    { x: 520, y: 320 },
    { x: 1035, y: 5 },
    { x: 5, y: 635 },
    { x: 1035, y: 635 },
    { x: 860, y: 450 },
  ])('at %o it stays inside the window and touches the pointer', (pointer) => {
    const at = placeMenu(pointer, menu, view);
    expect(at.x).toBeGreaterThanOrEqual(0);
    expect(at.y).toBeGreaterThanOrEqual(0);
    expect(at.x + menu.width).toBeLessThanOrEqual(view.width);
    expect(at.y + menu.height).toBeLessThanOrEqual(view.height);
    expect(pointer.x).toBeGreaterThanOrEqual(at.x);
    expect(pointer.x).toBeLessThanOrEqual(at.x + menu.width);
    expect(pointer.y).toBeGreaterThanOrEqual(at.y);
    expect(pointer.y).toBeLessThanOrEqual(at.y + menu.height);
  });

  it('a menu taller than the window starts at the margin', () => {
    expect(placeMenu({ x: 300, y: 300 }, { width: 180, height: 700 }, view)).toEqual({ x: 300, y: 4 });
  });
});

describe('a submenu beside its item', () => {
  const sub = { width: 140, height: 120 };
  it.each([
    ['to the right of the item', { x: 300, y: 200, width: 172, height: 32 }, { x: 472, y: 200 }],
    ['to the left when the right has no room', { x: 860, y: 200, width: 172, height: 32 }, { x: 720, y: 200 }],
    ['moved up to end inside the window', { x: 300, y: 600, width: 172, height: 32 }, { x: 472, y: 516 }],
  ])('%s', (_name, item, expected) => expect(placeSubmenu(item, sub, view)).toEqual(expected));
});
