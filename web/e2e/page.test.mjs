// The built page against the mock bridge, served under the production policy.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { go, launch, mock, openPage, shot } from './harness.mjs';

let env;
before(async () => {
  env = await launch();
});
after(() => env?.close());

const HEIC = readFileSync(new URL('./fixtures/photo.heic', import.meta.url)).toString('base64');
const SCREENS = ['home', 'generate', 'history', 'settings', 'about'];

async function setKey(page, key = 'sk-test-secret-9876') {
  await go(page, 'settings');
  await page.fill('input[aria-label="API Key"]', key);
  await page.click('text=保存密钥');
  await page.waitForSelector('[data-testid="masked-key"]');
}

async function generate(page, prompt) {
  await go(page, 'generate');
  await page.fill('.prompt-input', prompt);
  await page.click('.composer-actions .btn.primary');
}

function historyEntry(i, over = {}) {
  return {
    id: `seed-${i}`,
    tsMs: 1767000000000 - i * 60000,
    prompt: `第 ${i} 张种子作品`,
    model: 'gemini-3.1-flash-image-preview',
    aspectRatio: '1:1',
    imageSize: '2K',
    seed: null,
    mimeType: 'image/png',
    fileName: `seed-${i}.png`,
    refCount: 0,
    feature: 'generate',
    sessionId: i < 3 ? 'S-A' : null,
    jobLabel: `任务 ${i}`,
    usage: null,
    thumbBase64: 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
    elapsedMs: 1000 + i,
    inputThumbs: null,
    ...over,
  };
}

const seedWithHistory = (n) => ({
  history: { generate: Array.from({ length: n }, (_, i) => historyEntry(i)) },
  images: Object.fromEntries(
    Array.from({ length: n }, (_, i) => [`generate/seed-${i}.png`, historyEntry(i).thumbBase64]),
  ),
});

describe('screens', () => {
  for (const theme of ['light', 'dark']) {
    test(`every screen renders in the ${theme} theme without errors`, async () => {
      // The system preference is the opposite one: the chosen theme must win.
      const { page, context, problems } = await openPage(env, {
        colorScheme: theme === 'light' ? 'dark' : 'light',
        seed: {
          settings: {
            baseUrl: 'https://gw.example.com',
            model: 'gemini-3.1-flash-image-preview',
            aspectRatio: '1:1',
            imageSize: '2K',
            refQuality: 'standard',
            theme,
            customMaxEdge: null,
            customJpegQ: null,
            customKeepAlpha: null,
            historyDir: null,
          },
          ...seedWithHistory(8),
        },
      });
      for (const screen of SCREENS) {
        await go(page, screen);
        await page.waitForSelector(`main[data-screen="${screen}"]`);
        assert.equal(await page.getAttribute('html', 'data-theme'), theme);
        await page.waitForTimeout(150);
        await shot(page, `screen-${screen}-${theme}`);
      }
      await go(page, 'history');
      await page.click('.history-cell .thumb');
      await page.waitForSelector('.history-detail .detail-preview img:not(.loading)');
      await page.dblclick('.history-cell .thumb');
      await page.waitForSelector('.lightbox');
      await shot(page, `lightbox-${theme}`);
      await page.keyboard.press('Escape');
      await page.click('.rail-item[aria-label="收起侧栏"]');
      assert.ok(await page.$('.rail.collapsed'));
      await shot(page, `rail-collapsed-${theme}`);
      assert.deepEqual(problems, []);
      await context.close();
    });
  }

  for (const scale of [1, 2]) {
    test(`the title bar and the home screen show logo copies made for their size at ${scale}×; the icon stays full size`, async () => {
      const { page, context, problems } = await openPage(env, { deviceScaleFactor: scale });
      // The pixel size of a file, read without the density a srcset gives it.
      const pixels = (path) =>
        page.evaluate(async (p) => {
          const img = new Image();
          img.src = p;
          await img.decode();
          return img.naturalWidth;
        }, path);
      const shown = async (selector) => {
        const { src, css } = await page.$eval(selector, async (img) => {
          await img.decode();
          return { src: new URL(img.currentSrc).pathname, css: img.getBoundingClientRect().width };
        });
        return { src, pixels: await pixels(src), css };
      };
      assert.deepEqual(await shown('.titlebar-logo'), { src: `/logo-${18 * scale}.png`, pixels: 18 * scale, css: 18 });
      assert.deepEqual(await shown('.welcome-logo'), { src: `/logo-${72 * scale}.png`, pixels: 72 * scale, css: 72 });
      assert.equal(await page.getAttribute('link[rel=icon]', 'href'), '/logo.png');
      assert.deepEqual([await pixels('/logo.png'), await pixels('/logo-about.png')], [2448, 2448]);
      assert.deepEqual(problems, []);
      await context.close();
    });
  }

  test('the page asks for the window material and paints its own when the system has none', async () => {
    const { page, context, problems } = await openPage(env);
    await page.waitForFunction(() => document.documentElement.classList.contains('fx-glass'));
    // The window is shown once the first screen is up, after the material was asked for.
    await page.waitForFunction(() => window.__mock.calls.includes('show_main_window'));
    const calls = await mock(page, () => window.__mock.calls);
    assert.ok(calls.indexOf('apply_window_glass') < calls.indexOf('show_main_window'));
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('window material classes', () => {
  // What the style sheet must do for each material, in the system's normal and reduced-transparency modes.
  const cases = [
    [
      'fx-dwm',
      'light',
      null,
      { body: 'rgba(0, 0, 0, 0)', titlebar: 'rgba(255, 255, 255, 0.58)', rail: 'rgba(255, 255, 255, 0.5)' },
    ],
    [
      'fx-dwm',
      'dark',
      null,
      { body: 'rgba(0, 0, 0, 0)', titlebar: 'rgba(22, 24, 27, 0.58)', main: 'rgba(20, 22, 25, 0.72)' },
    ],
    [
      'fx-dwm',
      'light',
      'reduce',
      { body: 'rgb(247, 247, 248)', titlebar: 'rgb(255, 255, 255)', main: 'rgb(251, 251, 252)' },
    ],
    [
      'fx-glass',
      'light',
      null,
      { body: 'rgb(222, 227, 236)', titlebarBlur: 'blur(24px) saturate(1.5)', railBlur: 'blur(34px) saturate(1.5)' },
    ],
    ['fx-glass', 'dark', 'reduce', { titlebar: 'rgb(23, 25, 28)', titlebarBlur: 'none' }],
    ['', 'light', null, { body: 'rgb(247, 247, 248)', titlebar: 'rgb(255, 255, 255)' }],
  ];
  for (const [material, theme, transparency, expected] of cases) {
    test(`${material || 'no material'} in ${theme}${transparency ? ' with reduced transparency' : ''}`, async () => {
      const { page, context } = await openPage(env);
      if (transparency) {
        const cdp = await context.newCDPSession(page);
        await cdp.send('Emulation.setEmulatedMedia', {
          features: [{ name: 'prefers-reduced-transparency', value: transparency }],
        });
      }
      const seen = await page.evaluate(
        ([m, t]) => {
          const root = document.documentElement;
          root.className = m;
          root.dataset.theme = t;
          const css = (sel) => getComputedStyle(document.querySelector(sel));
          return {
            body: css('body').backgroundColor,
            titlebar: css('.titlebar').backgroundColor,
            rail: css('.rail').backgroundColor,
            main: css('.main-area').backgroundColor,
            titlebarBlur: css('.titlebar').backdropFilter,
            railBlur: css('.rail').backdropFilter,
          };
        },
        [material, theme],
      );
      for (const [key, value] of Object.entries(expected)) assert.equal(seen[key], value, key);
      await context.close();
    });
  }
});

describe('production policy', () => {
  test('the entry page carries the policy, its nonce style applies and an inline script does not run', async () => {
    const { page, context, problems } = await openPage(env);
    const response = await page.goto(env.url);
    const csp = response.headers()['content-security-policy'];
    assert.match(csp, /script-src 'self' 'wasm-unsafe-eval' 'sha256-/);
    const nonce = csp.match(/'nonce-(\d+)'/)[1];
    await page.waitForSelector('.rail');
    const firstFrame = await page.evaluate(() => {
      const style = document.querySelector('head style');
      return { nonce: style.nonce, applied: style.sheet !== null && style.sheet.cssRules.length > 0 };
    });
    assert.deepEqual(firstFrame, { nonce, applied: true });
    // The fonts come from the page's own origin: Latin text in Geist, Chinese in Noto Sans SC subsets.
    const loaded = await page.evaluate(async () => {
      await document.fonts.ready;
      return [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family.replaceAll('"', ''));
    });
    assert.ok(loaded.includes('Geist') && loaded.includes('Noto Sans SC'), `loaded: ${[...new Set(loaded)]}`);
    assert.ok(loaded.filter((f) => f === 'Noto Sans SC').length < 101, 'only the subsets the text needs');
    const ran = await page.evaluate(async () => {
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true';
      document.head.append(s);
      await new Promise((r) => setTimeout(r, 50));
      return window.__inlineRan === true;
    });
    assert.equal(ran, false);
    assert.ok(
      problems.some((p) => p.includes('Content Security Policy')),
      'the refusal is reported',
    );
    await context.close();
  });

  test('a HEIC photo is decoded in the worker under the policy', async () => {
    const { page, context, problems } = await openPage(env);
    await mock(
      page,
      (b64) => {
        window.__mock.files['/home/user/IMG_0001.HEIC'] = {
          name: 'IMG_0001.HEIC',
          mimeType: 'image/heic',
          base64: b64,
        };
        window.__mock.pickFiles = ['/home/user/IMG_0001.HEIC'];
      },
      HEIC,
    );
    await go(page, 'generate');
    await page.click('.ref-add');
    await page.waitForSelector('.ref-card[title="IMG_0001.HEIC"] img');
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('settings', () => {
  test('saved settings come back after a reload; the key is kept by the page only, masked', async () => {
    const { page, context, problems } = await openPage(env);
    await setKey(page, 'sk-live-abcdefgh12345678');
    await page.fill('input[aria-label="接口地址"]', 'https://gateway.test.example/ ');
    await page.fill('input[aria-label="默认模型"]', 'gpt-image-1');
    await page.selectOption('select[aria-label="默认画幅比例"]', '16:9');
    await page.click('[role="radio"]:has-text("深色")');
    await page.click('text=保存设置');
    await page.waitForSelector('.toast:has-text("设置已保存")');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');

    await page.reload();
    await go(page, 'settings');
    assert.equal(await page.inputValue('input[aria-label="接口地址"]'), 'https://gateway.test.example');
    assert.equal(await page.inputValue('input[aria-label="默认模型"]'), 'gpt-image-1');
    assert.equal(await page.inputValue('select[aria-label="默认画幅比例"]'), '16:9');
    assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
    assert.equal(await page.textContent('[data-testid="masked-key"]'), 'sk-…5678');
    const stored = await page.evaluate(() => localStorage.getItem('quillaro.mock'));
    assert.ok(!stored.includes('abcdefgh'), 'the key never reaches the settings');
    assert.ok(!(await page.content()).includes('abcdefgh'), 'the key is never shown in full');
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('one save keeps the typed key with the rest; Enter in the key field saves; a theme applies at once', async () => {
    const { page, context, problems } = await openPage(env);
    await go(page, 'settings');
    await page.fill('input[aria-label="API Key"]', 'sk-typed-0000aaaa1111');
    await page.fill('input[aria-label="接口地址"]', 'https://gw.one.example');
    assert.equal(await page.textContent('[data-testid="unsaved"]'), '尚未保存：API Key、接口地址');
    // Leaving the screen keeps what was typed.
    await go(page, 'home');
    await go(page, 'settings');
    assert.equal(await page.inputValue('input[aria-label="接口地址"]'), 'https://gw.one.example');
    await page.click('.settings-actions >> text=保存设置');
    await page.waitForSelector('.toast:has-text("设置与 API Key 已保存")');
    assert.equal(await page.textContent('[data-testid="masked-key"]'), 'sk-…1111');
    assert.equal(await page.inputValue('input[aria-label="API Key"]'), '');
    assert.equal(await page.$('[data-testid="unsaved"]'), null);

    await page.fill('input[aria-label="API Key"]', 'sk-enter-2222bbbb3333');
    await page.press('input[aria-label="API Key"]', 'Enter');
    await page.waitForSelector('[data-testid="masked-key"]:has-text("sk-…3333")');

    // A bad address does not cost the key: it is kept and the page says what was not.
    await page.fill('input[aria-label="API Key"]', 'sk-third-4444cccc5555');
    await page.fill('input[aria-label="接口地址"]', 'no scheme');
    await page.click('.settings-actions >> text=保存设置');
    await page.waitForSelector('.form-error:has-text("API Key 已保存；其他设置未保存：接口地址无效")');
    assert.equal(await page.textContent('[data-testid="masked-key"]'), 'sk-…5555');
    assert.equal(await page.textContent('[data-testid="unsaved"]'), '尚未保存：接口地址');

    await page.click('[role="radio"]:has-text("深色")');
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    await page.waitForFunction(
      () => JSON.parse(localStorage.getItem('quillaro.mock')).settings.theme === 'dark',
      null,
      { timeout: 3000 },
    );
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('quillaro.mock')).settings);
    assert.equal(stored.baseUrl, 'https://gw.one.example', 'with the other preferences as they were saved');
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a bad base URL is refused with a clear text; the history folder can be chosen and reset', async () => {
    const { page, context } = await openPage(env);
    await go(page, 'settings');
    await page.fill('input[aria-label="接口地址"]', 'gateway without scheme');
    await page.click('text=保存设置');
    await page.waitForSelector('.form-error:has-text("接口地址无效")');
    await page.click('text=选择目录…');
    await page.waitForSelector('[data-testid="history-dir"]:has-text("/home/user/我的历史")');
    await page.waitForSelector('.toast:has-text("历史目录已改为 /home/user/我的历史。没有需要复制的历史记录。")');
    await page.click('text=恢复默认');
    await page.waitForSelector('[data-testid="history-dir"]:has-text("/opt/quillaro-studio/history")');
    await context.close();
  });
});

describe('generation', () => {
  test('a prompt without a key is refused and points to the settings', async () => {
    const { page, context } = await openPage(env);
    await generate(page, '海边的灯塔');
    await page.waitForSelector('.form-error:has-text("尚未设置 API Key")');
    assert.equal((await mock(page, () => window.__mock.requests)).length, 0);
    await context.close();
  });

  test('an image is generated, kept in the history with a thumbnail and shown there', async () => {
    const { page, context, problems, messages } = await openPage(env);
    await setKey(page);
    await generate(page, '海边的灯塔，黄昏');
    await page.waitForSelector('.job-card .save-state.saved');
    await shot(page, 'generate-done');
    const [request] = await mock(page, () => window.__mock.requests);
    assert.equal(request.prompt, '海边的灯塔，黄昏');
    assert.equal(request.apiKey, 'sk-test-secret-9876');
    assert.deepEqual(request.referenceImages, []);
    // Once kept, the full image is read back from the history for the large view.
    await page.click('.job-card .result-image');
    await page.waitForSelector('.lightbox img[src^="data:image/png;base64,"]');
    await page.click('.lightbox >> text=另存为');
    await page.waitForSelector('.toast:has-text("已保存到 /home/user/我的历史/任务 1-1.png")');
    assert.ok(!(await page.textContent('.toasts')).includes('.png.png'), 'the proposed name carries one extension');
    await page.keyboard.press('Escape');
    assert.ok((await mock(page, () => window.__mock.calls)).includes('history_read_image'));
    await go(page, 'history');
    await page.waitForSelector('.history-cell img[alt="海边的灯塔，黄昏"]');
    const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('quillaro.mock')).history.generate[0]);
    assert.equal(saved.refCount, 0);
    assert.match(saved.thumbBase64, /^\/9j\//, 'the thumbnail is a JPEG made by the page');
    assert.ok(saved.sessionId && saved.jobLabel);
    assert.ok(!messages.some((m) => m.includes('sk-test-secret')), 'the key is never logged');
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('reference images from the file dialog and from a drop are sent with the prompt', async () => {
    const { page, context, problems } = await openPage(env);
    await setKey(page);
    await go(page, 'generate');
    await page.click('.ref-add');
    await page.waitForSelector('.ref-card[title="参考图.png"]');
    await page.evaluate(async () => {
      const bytes = Uint8Array.from(atob(window.__mock.files['/home/user/图片/参考图.png'].base64), (c) =>
        c.charCodeAt(0),
      );
      const dt = new DataTransfer();
      dt.items.add(new File([bytes], '拖入.png', { type: 'image/png' }));
      document
        .querySelector('[data-testid="drop-zone"]')
        .dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    });
    await page.waitForSelector('.ref-card[title="拖入.png"]');
    await page.fill('.prompt-input', '把背景换成雪山');
    await page.click('.composer-actions .btn.primary');
    await page.waitForSelector('.job-card .save-state.saved');
    const [request] = await mock(page, () => window.__mock.requests);
    assert.equal(request.referenceImages.length, 2);
    for (const ref of request.referenceImages) {
      assert.match(ref.mimeType, /^image\/(png|jpeg)$/);
      assert.ok(ref.data.length > 100 && !ref.data.startsWith('data:'));
    }
    const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('quillaro.mock')).history.edit[0]);
    assert.equal(saved.refCount, 2);
    assert.deepEqual(
      saved.inputThumbs.map((t) => t.label),
      ['参考图.png', '拖入.png'],
    );
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a running generation can be cancelled and leaves the rest of the page usable', async () => {
    const { page, context, problems } = await openPage(env);
    await setKey(page);
    await mock(page, () => {
      window.__mock.generate.delayMs = 5000;
    });
    await generate(page, '慢慢生成的一张图');
    await page.waitForSelector('.job-card.running');
    // Meanwhile: the history and the settings open, and a second generation starts.
    await go(page, 'history');
    await page.waitForSelector('main[data-screen="history"]');
    await go(page, 'settings');
    await page.waitForSelector('input[aria-label="接口地址"]');
    await generate(page, '第二张');
    await page.waitForFunction(() => document.querySelectorAll('.job-card.running').length === 2);
    await shot(page, 'generate-running');
    await page.click('.job-card:has-text("慢慢生成的一张图") >> text=取消');
    await page.waitForSelector('.job-card.cancelled:has-text("已取消等待")');
    await page.click('.job-card:has-text("第二张") >> text=取消');
    await page.waitForSelector('.job-card.cancelled:has-text("第二张")');
    assert.ok((await mock(page, () => window.__mock.calls)).includes('cancel_generation'));
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a gpt-image-1 image is recorded at the pixel size it asked for, not the size class', async () => {
    const { page, context, problems } = await openPage(env);
    await setKey(page);
    await go(page, 'generate');
    await page.fill('.params input[list="model-list"]', 'gpt-image-1');
    await generate(page, '方形的一张');
    await page.waitForSelector('.job-card .save-state.saved');
    assert.match(await page.textContent('.job-card .job-meta'), /^gpt-image-1 · 1:1 · 1024x1024$/);
    const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('quillaro.mock')).history.generate[0]);
    assert.equal(saved.imageSize, '1024x1024');
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('finished cards beyond the newest six go with their previews; their images stay in the history', async () => {
    const { page, context, problems } = await openPage(env);
    await setKey(page);
    await generate(page, '第 1 张');
    await page.waitForSelector('.job-card .save-state.saved');
    const firstPreview = await page.getAttribute('.job-card img', 'src');
    assert.match(firstPreview, /^blob:/);
    for (let i = 2; i <= 8; i++) {
      await page.fill('.prompt-input', `第 ${i} 张`);
      await page.click('.composer-actions .btn.primary');
      await page.waitForFunction(
        (n) =>
          JSON.parse(localStorage.getItem('quillaro.mock')).history.generate?.length === n &&
          !document.querySelector('.job-card.running, .save-state.saving'),
        i,
      );
    }
    assert.deepEqual(await page.$$eval('.job-card .job-prompt', (ps) => ps.map((p) => p.textContent)), [
      '第 8 张',
      '第 7 张',
      '第 6 张',
      '第 5 张',
      '第 4 张',
      '第 3 张',
    ]);
    assert.equal(
      await page.textContent('[data-testid="jobs-trimmed"]'),
      '更早的 2 个任务已收起，作品都在历史记录中。查看历史记录',
    );
    assert.deepEqual(problems, []);
    // (Loading the released preview logs its own failure.)
    const loads = await page.evaluate(
      (src) =>
        new Promise((done) => {
          const img = new Image();
          img.onload = () => done(true);
          img.onerror = () => done(false);
          img.src = src;
        }),
      firstPreview,
    );
    assert.equal(loads, false, "the first card's preview was released");
    const saved = await page.evaluate(() =>
      JSON.parse(localStorage.getItem('quillaro.mock')).history.generate.map((e) => e.prompt),
    );
    assert.equal(saved.length, 8);
    await context.close();
  });

  test('an upstream 500 shows its status once', async () => {
    const { page, context } = await openPage(env);
    await setKey(page);
    await mock(page, () =>
      Object.assign(window.__mock.generate, {
        mode: 'fail',
        error: '上游错误（500）：upstream timeout',
        statusCode: 500,
      }),
    );
    await generate(page, '会遇到 500 的一次');
    await page.waitForSelector('.job-card.failed');
    assert.equal(await page.textContent('.job-card.failed .job-error'), '上游错误（500）：upstream timeout');
    await context.close();
  });

  test('the prompt being written survives a reload', async () => {
    const { page, context } = await openPage(env);
    await go(page, 'generate');
    await page.fill('.prompt-input', '写到一半的提示词');
    await page.selectOption('.params select >> nth=0', '9:16');
    await page.waitForTimeout(400);
    await page.reload();
    await go(page, 'generate');
    assert.equal(await page.inputValue('.prompt-input'), '写到一半的提示词');
    assert.equal(await page.inputValue('.params select >> nth=0'), '9:16');
    await context.close();
  });

  test('an image that cannot be kept stays on its card until saving works', async () => {
    const { page, context } = await openPage(env);
    await setKey(page);
    const full = '写图片失败: No space left on device (os error 28)';
    await mock(
      page,
      (t) => {
        window.__mock.failNext.history_save = t;
      },
      full,
    );
    await generate(page, '磁盘已满时生成');
    await page.waitForSelector(`.job-card .save-state.failed:has-text("${full}")`);
    await page.waitForSelector('.toast.error');
    await page.click('.job-card >> text=重新保存');
    await page.waitForSelector('.job-card .save-state.saved');
    const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('quillaro.mock')).history.generate);
    assert.equal(saved.length, 1);
    await context.close();
  });

  for (const [mode, text] of [
    [
      'fail',
      'Gemini 接口返回错误 (HTTP 400)：API key not valid. Please pass a valid API key.\n详细信息：INVALID_ARGUMENT',
    ],
    ['reject', 'OpenAI 图像接口未返回 b64_json'],
  ]) {
    test(`a failure (${mode}) is shown with its full text and can be retried`, async () => {
      const { page, context, problems } = await openPage(env);
      await setKey(page);
      await mock(page, ([m, t]) => Object.assign(window.__mock.generate, { mode: m, error: t }), [mode, text]);
      await generate(page, '会失败的一次');
      await page.waitForSelector('.job-card.failed');
      assert.equal((await page.textContent('.job-card.failed .job-error')).split('\n（HTTP')[0], text);
      await shot(page, `generate-error-${mode}`);
      await mock(page, () => {
        window.__mock.generate.mode = 'ok';
      });
      await page.click('.job-card.failed >> text=重试');
      await page.waitForSelector('.job-card.done .save-state.saved');
      assert.deepEqual(problems, []);
      await context.close();
    });
  }
});

describe('history', () => {
  test('an entry moves to another feature and is deleted through the context menu', async () => {
    const { page, context, problems } = await openPage(env, { seed: seedWithHistory(3) });
    await go(page, 'history');
    await page.click('.history-cell[data-entry="seed-1"]', { button: 'right' });
    await page.hover('.context-item:has-text("移动到")');
    await page.click('.context-submenu >> text=改图');
    await page.waitForSelector('.history-cell[data-entry="seed-1"] .cell-badge:has-text("改图")');
    let stored = await page.evaluate(() => JSON.parse(localStorage.getItem('quillaro.mock')));
    assert.deepEqual(
      stored.history.edit.map((e) => [e.id, e.feature]),
      [['seed-1', 'edit']],
    );

    await page.click('.history-cell[data-entry="seed-0"]', { button: 'right' });
    await page.click('.context-item:has-text("删除")');
    await page.click('.modal-actions .btn.danger');
    await page.waitForSelector('.history-cell[data-entry="seed-0"]', { state: 'detached' });
    stored = await page.evaluate(() => JSON.parse(localStorage.getItem('quillaro.mock')));
    assert.deepEqual(
      stored.history.generate.map((e) => e.id),
      ['seed-2'],
    );
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a selection is downloaded in one go and a copy is saved', async () => {
    const { page, context, problems } = await openPage(env, { seed: seedWithHistory(4) });
    await go(page, 'history');
    await page.click('.history-cell[data-entry="seed-0"] .thumb', { modifiers: ['Control'] });
    await page.click('.history-cell[data-entry="seed-2"] .thumb', { modifiers: ['Control'] });
    await page.click('.toolbar >> text=下载所选');
    await page.waitForSelector('.toast:has-text("（2 张）")');
    await page.click('.history-cell[data-entry="seed-3"]', { button: 'right' });
    await page.click('.context-item:has-text("另存为")');
    await page.waitForSelector('.toast:has-text("seed-3.png")');
    assert.deepEqual(
      await page.$$eval('.toast', (ts) => ts.map((t) => t.textContent).filter((t) => t.startsWith('已保存到'))),
      ['已保存到 /home/user/我的历史/seed-3.png'],
      'the proposed name carries one extension',
    );
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('the large-image view steps through the shown entries; Esc closes it, then the detail panel', async () => {
    const { page, context, problems } = await openPage(env, { seed: seedWithHistory(4) });
    await go(page, 'history');
    await page.click('.history-cell[data-entry="seed-1"] .thumb');
    await page.waitForSelector('.history-detail:has-text("第 1 张种子作品")');
    await page.click('.history-detail .detail-preview');
    await page.waitForSelector('.lightbox .lightbox-name:has-text("seed-1.png")');
    assert.equal(await page.textContent('.lightbox-bar .muted'), '2 / 4');
    const name = () => page.textContent('.lightbox .lightbox-name');
    await page.keyboard.press('ArrowRight');
    await page.waitForSelector('.lightbox img[src^="data:image/png;base64,"]');
    assert.equal(await name(), 'seed-2.png');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await name(), 'seed-3.png', 'wraps around');
    await page.click('.lightbox >> text=另存为');
    await page.waitForSelector('.toast:has-text("已保存到 /home/user/我的历史/seed-3.png")');
    assert.ok(!(await page.textContent('.toasts')).includes('.png.png'), 'the proposed name carries one extension');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.lightbox', { state: 'detached' });
    assert.ok(await page.isVisible('.history-detail'), 'the first Esc closes only the large image');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.history-detail', { state: 'detached' });
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('deleting one entry keeps the rest of the selection', async () => {
    const { page, context, problems } = await openPage(env, { seed: seedWithHistory(4) });
    await go(page, 'history');
    for (const id of ['seed-0', 'seed-2'])
      await page.click(`.history-cell[data-entry="${id}"] .thumb`, { modifiers: ['Control'] });
    await page.click('.history-cell[data-entry="seed-3"]', { button: 'right' });
    await page.click('.context-item:has-text("删除")');
    await page.click('.modal-actions .btn.danger');
    await page.waitForSelector('.history-cell[data-entry="seed-3"]', { state: 'detached' });
    assert.equal(await page.textContent('.toolbar-hint'), '已选 2 张');
    // A chosen one deleted from its detail panel leaves the other chosen.
    await page.click('.history-cell[data-entry="seed-2"] .thumb');
    await page.click('.history-detail >> text=删除');
    await page.click('.modal-actions .btn.danger');
    await page.waitForSelector('.history-cell[data-entry="seed-2"]', { state: 'detached' });
    assert.equal(await page.textContent('.toolbar-hint'), '已选 1 张');
    assert.ok(await page.isChecked('.history-cell[data-entry="seed-0"] .cell-check'));
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a recent work on the home screen opens that entry in the history', async () => {
    const { page, context, problems } = await openPage(env, { seed: seedWithHistory(3) });
    await page.click('.recent-strip .thumb[title="第 1 张种子作品"]');
    await page.waitForSelector('main[data-screen="history"] .history-detail:has-text("第 1 张种子作品")');
    assert.ok(await page.isVisible('.history-cell.current[data-entry="seed-1"]'));
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('two thousand entries render only what is on screen', async () => {
    const { page, context, problems } = await openPage(env, { seed: seedWithHistory(2000) });
    await go(page, 'history');
    await page.waitForSelector('.history-cell');
    const cells = await page.locator('.history-cell').count();
    assert.ok(cells > 0 && cells < 200, `rendered ${cells} cells`);
    await page.locator('[data-testid="history-grid"]').evaluate((el) => {
      el.scrollTop = el.scrollHeight;
    });
    await page.waitForSelector('.history-cell[data-entry="seed-1999"]');
    assert.equal(await page.textContent('.stats strong'), '2000');
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('stored results', () => {
  const direct = {
    transferId: '8c3f0a52-4d1e-4b7a-9a4e-1f2b3c4d5e6f',
    requestId: '1b2c3d4e-5f60-4172-8394-a5b6c7d8e9f0',
    url: 'https://x.delivery.invalid/functions/v1/result',
    token: 't',
    anonKey: 'a',
    timeoutMs: 60000,
  };
  const download = {
    transferId: '9d4f0a52-4d1e-4b7a-9a4e-1f2b3c4d5e6f',
    requestId: direct.requestId,
    ownerId: '2c3d4e5f-6071-4283-94a5-b6c7d8e9f0a1',
    index: 0,
    mimeType: 'image/png',
    byteLength: 820,
    sha256: 'a'.repeat(64),
    urls: ['https://storage.delivery.invalid/o/1'],
    timeoutMs: 60000,
  };

  async function fetchTicket(page, ticket) {
    await go(page, 'generate');
    if (!(await page.$('.delivery-body'))) await page.click('text=从交付服务取回结果');
    await page.fill('textarea[aria-label="取件信息"]', JSON.stringify(ticket));
    await page.click('.delivery-body >> text=取回');
  }

  for (const [name, ticket] of [
    ['direct read', direct],
    ['storage download', download],
  ]) {
    test(`a ${name} shows its progress, then the image, and keeps it`, async () => {
      const { page, context, problems } = await openPage(env);
      await fetchTicket(page, ticket);
      await page.waitForSelector('.delivery-card.running [role="progressbar"]');
      await shot(page, `delivery-running-${ticket === direct ? 'direct' : 'download'}`);
      await page.waitForSelector('.delivery-card.done img[alt="交付结果"]');
      await page.waitForFunction(
        () => JSON.parse(localStorage.getItem('quillaro.mock') ?? '{}').history?.generate?.length === 1,
      );
      assert.deepEqual(problems, []);
      await context.close();
    });
  }

  for (const [fail, text] of [
    [{ kind: 'http', statusCode: 403 }, '存储服务返回错误（HTTP 403）'],
    [{ kind: 'integrity', statusCode: null }, '收到的数据不完整或校验失败'],
    [{ kind: 'slow', statusCode: null }, '传输过慢，已中止'],
  ]) {
    test(`the ${fail.kind} failure kind is shown in words`, async () => {
      const { page, context } = await openPage(env);
      await mock(
        page,
        (f) => {
          window.__mock.delivery.fail = f;
        },
        fail,
      );
      await fetchTicket(page, download);
      assert.equal(await page.textContent('.delivery-card.failed .job-error'), text);
      await context.close();
    });
  }

  test('a transfer is cancelled from its card', async () => {
    const { page, context } = await openPage(env);
    await mock(page, () => {
      window.__mock.delivery.chunkDelayMs = 1500;
    });
    await fetchTicket(page, direct);
    await page.click('.delivery-card.running >> text=取消');
    await page.waitForSelector('.delivery-card.failed .job-error:has-text("已取消")');
    await context.close();
  });

  test('a ticket that is not JSON is refused before anything is sent', async () => {
    const { page, context } = await openPage(env);
    await go(page, 'generate');
    await page.click('text=从交付服务取回结果');
    await page.fill('textarea[aria-label="取件信息"]', '{not json');
    await page.click('.delivery-body >> text=取回');
    await page.waitForSelector('.form-error:has-text("不是有效的 JSON")');
    assert.ok(!(await mock(page, () => window.__mock.calls)).some((c) => c.includes('direct') || c.includes('saved')));
    await context.close();
  });
});
