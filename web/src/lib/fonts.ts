// The faces of the page's own texts, loaded before its first render. A text set while
// its face is still loading is set in a system font meanwhile, and the web process
// keeps that font mapped (9 MB for a Chinese one); loaded first, the texts are set in
// the embedded faces from the first frame.
import { PAGE_TEXT } from './pageText.generated';

/** how long the first render waits for the faces at most */
export const FONT_WAIT_MS = 800;

interface FontLoader {
  load(font: string, text?: string): Promise<unknown>;
}

/** Settles once the faces are in, or failed, or after `waitMs`: whichever comes first. */
export function pageFontsLoaded(fonts: FontLoader = document.fonts, waitMs = FONT_WAIT_MS): Promise<void> {
  const loads = Promise.all([fonts.load('16px "Noto Sans SC"', PAGE_TEXT), fonts.load('16px Geist', 'Aa')]);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const waited = new Promise<void>((done) => (timer = setTimeout(done, waitMs)));
  return Promise.race([loads.then(noop, noop), waited]).finally(() => clearTimeout(timer));
}

function noop() {}
