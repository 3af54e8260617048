// Shared set-up of the page tests: one chromium, one server, fresh contexts.
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startServer } from './server.mjs';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
export const SHOTS = join(web, 'test-results');
mkdirSync(SHOTS, { recursive: true });

export async function launch() {
  const server = await startServer(join(web, 'dist'));
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    url: server.url,
    browser,
    async close() {
      await browser.close();
      server.close();
    },
  };
}

/**
 * A fresh page with its problems collected: console errors, uncaught exceptions
 * and policy violations. `seed` is written into the mock's store before the page loads.
 */
export async function openPage(
  env,
  { seed, colorScheme = 'light', viewport = { width: 1200, height: 780 }, deviceScaleFactor = 1 } = {},
) {
  const context = await env.browser.newContext({ viewport, colorScheme, deviceScaleFactor, locale: 'zh-CN' });
  const page = await context.newPage();
  const problems = [];
  const messages = [];
  page.on('console', (m) => {
    messages.push(m.text());
    if (m.type() === 'error') problems.push(`console: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`pageerror: ${e.message}`));
  if (seed) await page.addInitScript((s) => localStorage.setItem('quillaro.mock', JSON.stringify(s)), seed);
  await page.goto(env.url);
  await page.waitForSelector('.rail');
  return { page, context, problems, messages };
}

export const go = (page, route) => page.click(`.rail-item[data-route="${route}"]`);
export const shot = (page, name) => page.screenshot({ path: join(SHOTS, `${name}.png`) });
export const mock = (page, fn, arg) => page.evaluate(fn, arg);
