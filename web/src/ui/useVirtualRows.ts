import { useCallback, useEffect, useState } from 'react';

/**
 * Which rows of a long list are on screen. Rows have their own heights; only the
 * visible ones (plus a margin) are rendered, placed by their offsets.
 */
export function useVirtualRows(heights: number[], overscan = 400) {
  const [el, setEl] = useState<HTMLElement | null>(null);
  const [view, setView] = useState({ top: 0, height: 800, width: 800 });
  const ref = useCallback((node: HTMLElement | null) => setEl(node), []);

  useEffect(() => {
    if (!el) return;
    const update = () => setView({ top: el.scrollTop, height: el.clientHeight, width: el.clientWidth });
    update();
    el.addEventListener('scroll', update, { passive: true });
    const ro = new ResizeObserver(update);
    ro.observe(el);
    return () => {
      el.removeEventListener('scroll', update);
      ro.disconnect();
    };
  }, [el]);

  const offsets: number[] = [];
  let total = 0;
  for (const h of heights) {
    offsets.push(total);
    total += h;
  }
  let first = 0;
  while (first < heights.length && offsets[first] + heights[first] < view.top - overscan) first++;
  let last = first;
  while (last < heights.length && offsets[last] < view.top + view.height + overscan) last++;
  return { ref, width: view.width, total, offsets, first, last };
}
