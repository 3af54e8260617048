// The rows of a virtualised list to render for a scroll position.

/**
 * The list follows its scroll position in steps of this many pixels: the rows are
 * recomputed (and React renders) only when a step is crossed, not on every frame.
 * It must stay below the overscan, which covers the part of a step not yet followed.
 */
export const SCROLL_STEP = 100;

/**
 * Rows have their own heights; `top` is the followed scroll position (a multiple of
 * the step, at most one step behind the real one) and `height` the view's height.
 * Answers each row's offset, the total height and the rows [first, last) that reach
 * within `overscan` pixels of the view.
 */
export function rowWindow(heights: number[], top: number, height: number, overscan: number) {
  const offsets: number[] = [];
  let total = 0;
  for (const h of heights) {
    offsets.push(total);
    total += h;
  }
  let first = 0;
  while (first < heights.length && offsets[first] + heights[first] < top - overscan) first++;
  let last = first;
  while (last < heights.length && offsets[last] < top + height + overscan) last++;
  return { total, offsets, first, last };
}
