import { describe, expect, test } from 'vitest';
import { addLink, emptyDocument, removeNodes, serialize, type CanvasDocument, type NoteNode } from './document';
import { fitView, freeSpot, linkLine, resizeRect, toStage, toWorld, zoomAt, type Handle, type Rect } from './geometry';

const box: Rect = { x: 100, y: 100, w: 200, h: 100 };

describe('resizing with the eight handles', () => {
  test.each<[Handle, number, number, Rect]>([
    ['e', 50, 999, { x: 100, y: 100, w: 250, h: 100 }],
    ['w', 50, 999, { x: 150, y: 100, w: 150, h: 100 }],
    ['s', 999, 30, { x: 100, y: 100, w: 200, h: 130 }],
    ['n', 999, 30, { x: 100, y: 130, w: 200, h: 70 }],
    ['se', 10, 20, { x: 100, y: 100, w: 210, h: 120 }],
    ['nw', -10, -20, { x: 90, y: 80, w: 210, h: 120 }],
    ['ne', 10, 20, { x: 100, y: 120, w: 210, h: 80 }],
    ['sw', 10, 20, { x: 110, y: 100, w: 190, h: 120 }],
  ])('%s by (%d, %d)', (handle, dx, dy, expected) => {
    expect(resizeRect(box, handle, dx, dy)).toEqual(expected);
  });

  test('dragging past the opposite side stops at the minimum and keeps that side in place', () => {
    expect(resizeRect(box, 'w', 500, 0)).toEqual({ x: 276, y: 100, w: 24, h: 100 });
    expect(resizeRect(box, 'n', 0, 500)).toEqual({ x: 100, y: 176, w: 200, h: 24 });
  });

  test('a corner keeps the image ratio when asked, even at the minimum', () => {
    expect(resizeRect(box, 'se', 100, 0, { keepAspect: true })).toEqual({ x: 100, y: 100, w: 300, h: 150 });
    const tiny = resizeRect(box, 'nw', 400, 400, { keepAspect: true });
    expect(tiny.w / tiny.h).toBeCloseTo(2);
    expect(tiny.x + tiny.w).toBe(300);
    expect(tiny.y + tiny.h).toBe(200);
  });
});

describe('the view', () => {
  test('stage and world points convert both ways', () => {
    const v = { x: 40, y: -20, zoom: 2.5 };
    expect(toWorld(toStage({ x: 13, y: 7 }, v), v)).toEqual({ x: 13, y: 7 });
  });

  test('zooming keeps the point under the cursor and stays within its limits', () => {
    const v = { x: 10, y: 10, zoom: 1 };
    const at = { x: 300, y: 200 };
    const before = toWorld(at, v);
    const z = zoomAt(v, at, 1.5);
    expect(toWorld(at, z).x).toBeCloseTo(before.x);
    expect(toWorld(at, z).y).toBeCloseTo(before.y);
    expect(zoomAt(v, at, 100).zoom).toBe(4);
    expect(zoomAt(v, at, 0.0001).zoom).toBe(0.1);
  });

  test('fitting shows everything centred, never enlarged past 100 %', () => {
    const v = fitView({ x: 0, y: 0, w: 2000, h: 1000 }, { width: 1096, height: 800 });
    expect(v.zoom).toBeCloseTo(0.5);
    expect(toStage({ x: 1000, y: 500 }, v)).toEqual({ x: 548, y: 400 });
    expect(fitView({ x: 0, y: 0, w: 10, h: 10 }, { width: 800, height: 600 }).zoom).toBe(1);
  });

  test('a new object steps aside from objects that start where it would', () => {
    const taken = [
      { x: 96, y: 48, w: 50, h: 50 },
      { x: 120, y: 72, w: 50, h: 50 },
    ];
    expect(freeSpot(taken, { x: 100, y: 50 })).toEqual({ x: 144, y: 96 });
    expect(freeSpot([], { x: 100, y: 50 })).toEqual({ x: 96, y: 48 });
  });

  test('a link runs from border to border', () => {
    const [a, b] = linkLine({ x: 0, y: 0, w: 100, h: 100 }, { x: 300, y: 0, w: 100, h: 100 });
    expect(a).toEqual({ x: 100, y: 50 });
    expect(b).toEqual({ x: 300, y: 50 });
  });
});

const note = (id: string): NoteNode => ({ id, kind: 'note', text: id, x: 0, y: 0, w: 100, h: 60 });

describe('the document', () => {
  test('is saved with version 1 and without links to removed objects', () => {
    let doc: CanvasDocument = { ...emptyDocument(), nodes: [note('a'), note('b'), note('c')] };
    doc = addLink(addLink(doc, 'a', 'b', 'l1'), 'b', 'c', 'l2');
    expect(addLink(doc, 'b', 'a', 'l3').links).toHaveLength(2);
    const saved = serialize(removeNodes(doc, new Set(['c'])));
    expect(saved.ok && JSON.parse(saved.text)).toMatchObject({ version: 1, links: [{ id: 'l1', from: 'a', to: 'b' }] });
  });

  test('more than 80 objects are refused before anything is sent', () => {
    const doc = { ...emptyDocument(), nodes: Array.from({ length: 81 }, (_, i) => note(`n${i}`)) };
    expect(serialize(doc)).toEqual({ ok: false, error: '画布最多放 80 个对象（现在 81 个）' });
    expect(serialize({ ...doc, nodes: doc.nodes.slice(0, 80) }).ok).toBe(true);
  });
});
