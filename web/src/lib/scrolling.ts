// While anything on the page scrolls, the root element carries the class `scrolling`
// (and for a moment after the last movement); so it does while the window draws its
// first frames. The style sheet uses it to swap the panels' live backdrop blurs, which
// the compositor redoes on every frame, for a painted copy of the same look. A live
// blur's first frame costs the most (without a GPU its programs are compiled then), so
// the window shows its first frame the cheap way and takes the blurs on after it.

export const SCROLLING_CLASS = 'scrolling';
/** how long after the last wheel or scroll event the page counts as still scrolling */
export const SCROLL_SETTLE_MS = 250;

interface ClassTarget {
  classList: { toggle(name: string, force: boolean): unknown };
}

/**
 * Watches wheel and scroll events on `events` (scroll events do not bubble, so it
 * listens in the capture phase) and marks `root`; with `heldUntil`, the mark is there
 * from the start until that settles. The wheel comes before the first scrolled frame,
 * so that frame is already drawn the cheap way. Returns the undo.
 */
export function watchScrolling(
  root: ClassTarget,
  events: EventTarget,
  settleMs = SCROLL_SETTLE_MS,
  heldUntil?: Promise<unknown>,
): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let held = heldUntil !== undefined;
  const settle = () => {
    timer = undefined;
    if (!held) root.classList.toggle(SCROLLING_CLASS, false);
  };
  const moved = () => {
    if (timer === undefined) root.classList.toggle(SCROLLING_CLASS, true);
    else clearTimeout(timer);
    timer = setTimeout(settle, settleMs);
  };
  const options = { capture: true, passive: true };
  events.addEventListener('wheel', moved, options);
  events.addEventListener('scroll', moved, options);
  if (heldUntil) {
    root.classList.toggle(SCROLLING_CLASS, true);
    const release = () => {
      if (!held) return;
      held = false;
      moved();
    };
    heldUntil.then(release, release);
  }
  return () => {
    events.removeEventListener('wheel', moved, options);
    events.removeEventListener('scroll', moved, options);
    if (timer !== undefined) clearTimeout(timer);
    held = false;
    settle();
  };
}

/** Settles once the window has drawn two more frames (a hidden window draws none). */
export function firstFrames(): Promise<void> {
  return new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(() => drawn())));
}
