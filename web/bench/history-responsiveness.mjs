// How long the history screen takes to answer an interaction with 2,000 entries,
// side by side with the same screen holding 20 (the baseline). Not part of the tests:
//   npm run build && node bench/history-responsiveness.mjs
import { go, launch, openPage } from '../e2e/harness.mjs';

const THUMB = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const seed = (n) => ({
  history: {
    generate: Array.from({ length: n }, (_, i) => ({
      id: `e${i}`, tsMs: 1767000000000 - i * 60000, prompt: `作品 ${i}`, model: i % 3 ? 'gemini-3.1-flash-image-preview' : 'gpt-image-1',
      aspectRatio: '1:1', imageSize: '2K', seed: null, mimeType: 'image/png', fileName: `e${i}.png`, refCount: i % 4, feature: 'generate',
      sessionId: `S${Math.floor(i / 25)}`, jobLabel: null, usage: null, thumbBase64: THUMB, elapsedMs: 1000 + i, inputThumbs: null,
    })),
  },
  images: Object.fromEntries(Array.from({ length: n }, (_, i) => [`generate/e${i}.png`, THUMB])),
});

// Runs the interaction inside the page and waits for the frame that shows its result:
// the time from the input to that frame, without the driver's own round trips.
function timed(page, action, k) {
  return page.evaluate(
    async ([name, a]) => {
      const actions = {
        scroll() {
          const el = document.querySelector('[data-testid="history-grid"]');
          el.scrollTop = (a * 1700) % Math.max(1, el.scrollHeight - el.clientHeight);
          el.dispatchEvent(new Event('scroll'));
        },
        select: () => document.querySelectorAll('.history-cell .thumb')[a % 3].click(),
        search() {
          const el = document.querySelector('input[aria-label="搜索"]');
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, a % 2 ? '作品 1' : '');
          el.dispatchEvent(new Event('input', { bubbles: true }));
        },
        session: () => document.querySelectorAll('.session-item')[a % 2].click(),
      };
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const t0 = performance.now();
      actions[name]();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return performance.now() - t0;
    },
    [action, k],
  );
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function measure(env, n) {
  const { page, context } = await openPage(env, { seed: seed(n) });
  await go(page, 'history');
  await page.waitForSelector('.history-cell');
  const results = { scroll: [], select: [], search: [], session: [] };
  for (let i = 0; i < 15; i++) {
    for (const name of Object.keys(results)) results[name].push(await timed(page, name, i + 1));
  }
  await context.close();
  return Object.fromEntries(Object.entries(results).map(([k, v]) => [k, median(v)]));
}

const env = await launch();
try {
  const base = await measure(env, 20);
  const big = await measure(env, 2000);
  console.log('interaction        20 entries   2000 entries   ratio');
  for (const k of Object.keys(base))
    console.log(`${k.padEnd(18)} ${base[k].toFixed(1).padStart(8)} ms ${big[k].toFixed(1).padStart(11)} ms ${(big[k] / base[k]).toFixed(2).padStart(7)}`);
  const worst = Math.max(...Object.values(big));
  console.log(`slowest median with 2000 entries: ${worst.toFixed(1)} ms (target < 100 ms): ${worst < 100 ? 'ok' : 'OVER'}`);
  process.exitCode = worst < 100 ? 0 : 1;
} finally {
  await env.close();
}
