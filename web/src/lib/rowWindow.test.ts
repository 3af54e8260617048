import { describe, expect, it } from 'vitest';
import { SCROLL_STEP, rowWindow } from './rowWindow';

// A history-like list: a 44 px header, then rows of 148 px, again and again.
const heights = Array.from({ length: 600 }, (_, i) => (i % 26 === 0 ? 44 : 148));
const overscan = 400;
const view = 700;

describe('the rows of a virtualised list', () => {
  it.each([0, 1, 99, 100, 5000, 5099, 40000])('every row in view at scroll position %i is rendered', (scrollTop) => {
    const followed = Math.floor(scrollTop / SCROLL_STEP) * SCROLL_STEP;
    const { offsets, first, last } = rowWindow(heights, followed, view, overscan);
    const inView = heights
      .map((_h, i) => i)
      .filter((i) => offsets[i] + heights[i] > scrollTop && offsets[i] < scrollTop + view);
    expect(inView.length).toBeGreaterThan(0);
    expect(inView[0]).toBeGreaterThanOrEqual(first);
    expect(inView.at(-1)!).toBeLessThan(last);
  });

  it('renders a window, not the list', () => {
    const { first, last, total } = rowWindow(heights, 40000, view, overscan);
    expect(total).toBe(heights.reduce((a, b) => a + b, 0));
    expect(last - first).toBeLessThan(15);
  });

  it('an empty list has nothing to render', () => {
    expect(rowWindow([], 0, view, overscan)).toEqual({ total: 0, offsets: [], first: 0, last: 0 });
  });
});
