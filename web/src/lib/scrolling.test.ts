import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SCROLLING_CLASS, watchScrolling } from './scrolling';

function fakeRoot() {
  const classes = new Set<string>();
  const changes: boolean[] = [];
  return {
    classes,
    changes,
    classList: {
      toggle(name: string, force: boolean) {
        if (classes.has(name) !== force) changes.push(force);
        if (force) classes.add(name);
        else classes.delete(name);
      },
    },
  };
}

describe('the scrolling mark', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    ['a wheel turn', ['wheel']],
    ['a scroll of any element (it reaches the page only in the capture phase)', ['scroll']],
    ['a wheel turn and the scroll it causes', ['wheel', 'scroll']],
  ])('%s marks the page until it settles', (_name, kinds) => {
    const root = fakeRoot();
    const page = new EventTarget();
    watchScrolling(root, page, 250);
    for (const k of kinds) page.dispatchEvent(new Event(k));
    expect(root.classes.has(SCROLLING_CLASS)).toBe(true);
    vi.advanceTimersByTime(249);
    expect(root.classes.has(SCROLLING_CLASS)).toBe(true);
    vi.advanceTimersByTime(1);
    expect(root.classes.has(SCROLLING_CLASS)).toBe(false);
  });

  it('a long scroll keeps the mark without switching it back and forth', () => {
    const root = fakeRoot();
    const page = new EventTarget();
    watchScrolling(root, page, 250);
    for (let i = 0; i < 40; i++) {
      page.dispatchEvent(new Event('scroll'));
      vi.advanceTimersByTime(100);
    }
    vi.advanceTimersByTime(250);
    expect(root.changes).toEqual([true, false]);
  });

  it('undoing removes the mark and stops listening', () => {
    const root = fakeRoot();
    const page = new EventTarget();
    const undo = watchScrolling(root, page, 250);
    page.dispatchEvent(new Event('wheel'));
    undo();
    expect(root.classes.has(SCROLLING_CLASS)).toBe(false);
    page.dispatchEvent(new Event('wheel'));
    vi.runAllTimers();
    expect(root.changes).toEqual([true, false]);
  });

  describe('held from the start', () => {
    function released() {
      let release!: () => void;
      const until = new Promise<void>((r) => (release = r));
      return { until, release };
    }

    it('marks the page until the moment passes, then settles like a scroll', async () => {
      const root = fakeRoot();
      const { until, release } = released();
      watchScrolling(root, new EventTarget(), 250, until);
      vi.advanceTimersByTime(5000);
      expect(root.classes.has(SCROLLING_CLASS)).toBe(true);
      release();
      await vi.advanceTimersByTimeAsync(249);
      expect(root.classes.has(SCROLLING_CLASS)).toBe(true);
      await vi.advanceTimersByTimeAsync(1);
      expect(root.changes).toEqual([true, false]);
    });

    it('a scroll that outlasts the hold keeps the mark until the scroll settles', async () => {
      const root = fakeRoot();
      const page = new EventTarget();
      const { until, release } = released();
      watchScrolling(root, page, 250, until);
      page.dispatchEvent(new Event('wheel'));
      await vi.advanceTimersByTimeAsync(300);
      expect(root.classes.has(SCROLLING_CLASS)).toBe(true);
      release();
      for (let i = 0; i < 5; i++) {
        page.dispatchEvent(new Event('scroll'));
        await vi.advanceTimersByTimeAsync(100);
      }
      expect(root.classes.has(SCROLLING_CLASS)).toBe(true);
      await vi.advanceTimersByTimeAsync(250);
      expect(root.changes).toEqual([true, false]);
    });

    it('a failed wait lets the blurs on too', async () => {
      const root = fakeRoot();
      watchScrolling(root, new EventTarget(), 250, Promise.reject(new Error('no frames')));
      await vi.advanceTimersByTimeAsync(250);
      expect(root.changes).toEqual([true, false]);
    });
  });
});
