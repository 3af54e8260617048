import { useCallback, useEffect, useState } from 'react';
import { SCROLL_STEP, rowWindow } from '../lib/rowWindow';

/**
 * Which rows of a long list are on screen. Rows have their own heights; only the
 * visible ones (plus a margin) are rendered, placed by their offsets. The scroll
 * position is followed in steps, so that most scrolled frames render nothing new.
 */
export function useVirtualRows(heights: number[], overscan = 400) {
  const [el, setEl] = useState<HTMLElement | null>(null);
  const [view, setView] = useState({ top: 0, height: 800, width: 800 });
  const ref = useCallback((node: HTMLElement | null) => setEl(node), []);

  useEffect(() => {
    if (!el) return;
    const update = () => {
      const next = {
        top: Math.floor(el.scrollTop / SCROLL_STEP) * SCROLL_STEP,
        height: el.clientHeight,
        width: el.clientWidth,
      };
      setView((v) => (v.top === next.top && v.height === next.height && v.width === next.width ? v : next));
    };
    update();
    el.addEventListener('scroll', update, { passive: true });
    const ro = new ResizeObserver(update);
    ro.observe(el);
    return () => {
      el.removeEventListener('scroll', update);
      ro.disconnect();
    };
  }, [el]);

  return { ref, width: view.width, ...rowWindow(heights, view.top, view.height, overscan) };
}
