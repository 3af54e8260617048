// The tool screens against the mock bridge: cut-out, upscaling, photo metadata, canvas, batch.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { go, launch, mock, openPage, shot } from './harness.mjs';

let env;
before(async () => {
  env = await launch();
});
after(() => env?.close());

const PHOTO = readFileSync(new URL('./fixtures/photo.jpg', import.meta.url)).toString('base64');
const HEIC = readFileSync(new URL('./fixtures/photo.heic', import.meta.url)).toString('base64');
const TOOLS = ['matting', 'upscale', 'photo', 'canvas', 'batch'];

async function setKey(page) {
  await go(page, 'settings');
  await page.fill('input[aria-label="API Key"]', 'sk-test-batch-4321');
  await page.click('text=保存密钥');
  await page.waitForSelector('[data-testid="masked-key"]');
}

// Toasts float over the lower right corner, where buttons and results lie; a press must reach those at once.
const clickThroughToasts = (page) =>
  page.evaluate(() => document.querySelector('.toasts')?.style.setProperty('pointer-events', 'none'));

/** Presses on an element, moves with the button held and lets go: a drag out of the window. */
async function dragOut(page, selector) {
  await clickThroughToasts(page);
  await page.locator(selector).first().scrollIntoViewIfNeeded();
  const box = await page.locator(selector).first().boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 30, box.y + box.height / 2 + 30, { steps: 4 });
  await page.mouse.up();
}

const written = (page, command) => mock(page, (c) => window.__mock.written.filter((w) => w.command === c), command);

describe('tool screens', () => {
  for (const theme of ['light', 'dark']) {
    test(`each tool screen renders in the ${theme} theme without errors`, async () => {
      const { page, context, problems } = await openPage(env, { colorScheme: theme });
      for (const screen of TOOLS) {
        await go(page, screen);
        await page.waitForSelector(`main[data-screen="${screen}"] .screen`);
        assert.equal(await page.getAttribute('html', 'data-theme'), theme);
        await page.waitForTimeout(120);
        await shot(page, `tool-${screen}-${theme}`);
      }
      assert.deepEqual(problems, []);
      await context.close();
    });
  }
});

describe('cut-out', () => {
  test('an image is cut out with the chosen engine and model, saved and dragged out', async () => {
    const { page, context, problems } = await openPage(env);
    await mock(page, () => {
      window.__mock.matting.missing = ['isnet-anime.onnx'];
    });
    await go(page, 'matting');
    await page.waitForSelector('[data-testid="model-status"]:has-text("模型已就绪")');
    await page.selectOption('select[aria-label="模型"]', 'isnet-anime');
    await page.waitForSelector('[data-testid="model-status"]:has-text("缺少模型文件：isnet-anime.onnx")');
    await page.selectOption('select[aria-label="运行方式"]', 'dml');
    await page.click('[data-testid="image-source"] .ref-add');
    await page.waitForSelector('text=已选择：参考图.png');
    await page.click('text=开始抠图');
    await page.waitForSelector('[role="status"]:has-text("正在抠图")');
    await page.waitForSelector('[data-testid="matting-result"] img');
    await shot(page, 'matting-done');
    const [request] = await mock(page, () => window.__mock.matting.requests);
    // A picked file is passed by its path; the bytes stay on disk.
    assert.deepEqual(request, {
      input: '/home/user/图片/参考图.png',
      engineId: 'rembg',
      model: 'isnet-anime',
      provider: 'dml',
    });
    await page.click('[data-testid="matting-result"] >> text=保存…');
    await page.waitForSelector('.toast:has-text("已保存到 /home/user/我的历史/参考图-抠图")');
    await dragOut(page, '[data-testid="matting-result"] img');
    await page.waitForFunction(() => window.__mock.drags.length === 1);
    const [drag] = await mock(page, () => window.__mock.drags);
    assert.equal(drag.fileName, '参考图-抠图.png');
    assert.ok(drag.base64.length > 100);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('without the runtime folder the screen says where the engines go; an engine failure is shown', async () => {
    const { page, context, problems } = await openPage(env);
    await mock(page, () => {
      window.__mock.matting.runtime = false;
    });
    await go(page, 'matting');
    await page.waitForSelector('[data-testid="runtime-missing"]:has-text("matting-runtime")');
    await mock(page, () => {
      window.__mock.matting.runtime = true;
      window.__mock.matting.fail = '抠图引擎返回失败（-1073741819）：onnxruntime error';
    });
    await page.click('button:has-text("重新检测")');
    await page.waitForSelector('select[aria-label="引擎"]');
    await page.click('[data-testid="image-source"] .ref-add');
    await page.click('text=开始抠图');
    await page.waitForSelector('.job-error:has-text("抠图引擎返回失败（-1073741819）")');
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('upscaling', () => {
  test('an image is enlarged with the anime model; the result sits beside the original and is saved', async () => {
    const { page, context, problems } = await openPage(env);
    await go(page, 'upscale');
    await page.click('[data-testid="image-source"] .ref-add');
    await page.waitForSelector('figcaption:has-text("原图 · 120 × 90")');
    await page.click('[role="radio"]:has-text("动漫 / 插画")');
    await page.click('[role="radio"]:has-text("3×")');
    await page.click('text=开始放大');
    await page.waitForSelector('[role="status"]:has-text("已用")');
    await page.waitForSelector('[data-testid="upscale-result"] figcaption:has-text("360 × 270")');
    await shot(page, 'upscale-done');
    const [request] = await mock(page, () => window.__mock.upscale.requests);
    assert.equal(request.model, 'realesrgan-x4plus-anime');
    assert.equal(request.outScale, 3);
    assert.equal(request.mimeType, 'image/png');
    await page.click('[data-testid="upscale-result"] >> text=保存…');
    await page.waitForSelector('.toast:has-text("参考图-放大3x")');
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a running upscale is cancelled; a missing upscaler says where it belongs', async () => {
    const { page, context, problems } = await openPage(env);
    await mock(page, () => {
      window.__mock.upscale.delayMs = 10_000;
    });
    await go(page, 'upscale');
    await page.click('[data-testid="image-source"] .ref-add');
    await page.click('text=开始放大');
    await page.waitForSelector('[role="progressbar"][aria-label="放大进度"]');
    await page.click('.tool-actions >> text=取消');
    await page.waitForSelector('.job-error:has-text("已取消本地超分")', { timeout: 2000 });
    assert.ok((await mock(page, () => window.__mock.calls)).includes('cancel_upscale'));
    assert.equal(await page.$('[data-testid="upscale-result"]'), null);
    await mock(page, () => {
      window.__mock.upscale.runtime = false;
    });
    await page.click('text=开始放大');
    await page.waitForSelector('[data-testid="runtime-missing"]:has-text("upscale-runtime")');
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('upscaling without the anime model', () => {
  test('only the anime model missing: its text names the files, and the missing-upscaler card stays away', async () => {
    const { page, context, problems } = await openPage(env);
    await mock(page, () => {
      window.__mock.upscale.missingModels = ['realesrgan-x4plus-anime'];
    });
    await go(page, 'upscale');
    await page.click('[data-testid="image-source"] .ref-add');
    await page.click('[role="radio"]:has-text("动漫 / 插画")');
    await page.click('text=开始放大');
    await page.waitForSelector('.job-error:has-text("缺少超分模型文件")');
    assert.equal(await page.$('[data-testid="runtime-missing"]'), null, 'no "没有找到本地超分程序"');
    // The photo model is there and runs.
    await page.click('[role="radio"]:has-text("写实 / 照片")');
    await page.click('text=开始放大');
    await page.waitForSelector('[data-testid="upscale-result"]');
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('photo metadata', () => {
  test('the copy carries the edited date, time and GPS position, as an independent EXIF reader sees it', async () => {
    const { page, context, problems } = await openPage(env);
    await mock(
      page,
      (b64) => {
        window.__mock.files['/home/user/照片/IMG_0001.jpg'] = {
          name: 'IMG_0001.jpg',
          mimeType: 'image/jpeg',
          base64: b64,
        };
        window.__mock.pickFiles = ['/home/user/照片/IMG_0001.jpg'];
      },
      PHOTO,
    );
    await go(page, 'photo');
    await page.click('[data-testid="image-source"] .ref-add');
    await page.waitForFunction(() => document.querySelector('input[aria-label="拍摄日期"]')?.value === '2024-05-01');
    assert.equal(await page.inputValue('input[aria-label="拍摄时间"]'), '08:30:00');
    assert.equal(await page.isChecked('input[role="switch"]'), false);
    await page.fill('input[aria-label="拍摄日期"]', '2023-10-02');
    await page.fill('input[aria-label="拍摄时间"]', '17:45:09');
    // A template fills the place and turns the GPS switch on.
    await page.click('.template-chip >> text=上海 · 外滩');
    assert.equal(await page.isChecked('input[role="switch"]'), true);
    await page.fill('input[aria-label="纬度"]', '-33.856784');
    await page.fill('input[aria-label="经度"]', '151.215297');
    await page.click('text=保存副本到原图旁');
    await page.waitForSelector('[data-testid="saved-path"]:has-text("/home/user/照片/IMG_0001-拍摄信息.jpg")');
    await shot(page, 'photo-saved');
    const [copy] = await written(page, 'save_photo_metadata_copy');
    const dir = mkdtempSync(join(tmpdir(), 'photo-copy-'));
    try {
      const file = join(dir, 'copy.jpg');
      writeFileSync(file, Buffer.from(copy.base64, 'base64'));
      const [tags] = JSON.parse(
        execFileSync('exiftool', ['-j', '-n', '-DateTimeOriginal', '-GPSLatitude', '-GPSLongitude', '-Make', file], {
          encoding: 'utf8',
        }),
      );
      assert.equal(tags.DateTimeOriginal, '2023:10:02 17:45:09');
      assert.ok(Math.abs(tags.GPSLatitude - -33.856784) < 1e-6, `latitude ${tags.GPSLatitude}`);
      assert.ok(Math.abs(tags.GPSLongitude - 151.215297) < 1e-6, `longitude ${tags.GPSLongitude}`);
      assert.equal(tags.Make, 'TestCam', 'the rest of the EXIF is kept');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
    // The original is untouched, and a second copy takes the next free name.
    assert.equal(await mock(page, () => window.__mock.files['/home/user/照片/IMG_0001.jpg'].base64), PHOTO);
    await page.click('input[role="switch"]');
    await page.click('text=保存副本到原图旁');
    await page.waitForSelector('[data-testid="saved-path"]:has-text("IMG_0001-拍摄信息-1.jpg")');
    const [, second] = await written(page, 'save_photo_metadata_copy');
    const dir2 = mkdtempSync(join(tmpdir(), 'photo-copy-'));
    try {
      writeFileSync(join(dir2, 'b.jpg'), Buffer.from(second.base64, 'base64'));
      const [tags] = JSON.parse(
        execFileSync('exiftool', ['-j', '-n', '-GPSLatitude', join(dir2, 'b.jpg')], { encoding: 'utf8' }),
      );
      assert.equal(tags.GPSLatitude, undefined, 'with the switch off the copy has no position');
    } finally {
      rmSync(dir2, { recursive: true, force: true });
    }
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a HEIC photo is decoded in the worker and saved as a JPEG copy', async () => {
    const { page, context, problems } = await openPage(env);
    await mock(
      page,
      (b64) => {
        window.__mock.files['/home/user/照片/IMG_0002.HEIC'] = {
          name: 'IMG_0002.HEIC',
          mimeType: 'image/heic',
          base64: b64,
        };
        window.__mock.pickFiles = ['/home/user/照片/IMG_0002.HEIC'];
      },
      HEIC,
    );
    await go(page, 'photo');
    await page.click('[data-testid="image-source"] .ref-add');
    await page.waitForSelector('input[aria-label="拍摄日期"]');
    await page.fill('input[aria-label="拍摄日期"]', '2022-08-15');
    await page.fill('input[aria-label="拍摄时间"]', '06:07:08');
    await page.click('text=保存副本到原图旁');
    await page.waitForSelector('[data-testid="saved-path"]:has-text("IMG_0002-拍摄信息.jpg")');
    const [copy] = await written(page, 'save_photo_metadata_copy');
    assert.ok(
      Buffer.from(copy.base64, 'base64')
        .subarray(0, 3)
        .equals(Buffer.from([0xff, 0xd8, 0xff])),
    );
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('bad entries and non-JPEG files are refused with clear texts', async () => {
    const { page, context } = await openPage(env);
    await go(page, 'photo');
    await page.click('[data-testid="image-source"] .ref-add');
    await page.waitForSelector('.form-error:has-text("请选择 JPEG 或 HEIC 照片")');
    await mock(
      page,
      (b64) => {
        window.__mock.files['/p/a.jpg'] = { name: 'a.jpg', mimeType: 'image/jpeg', base64: b64 };
        window.__mock.pickFiles = ['/p/a.jpg'];
      },
      PHOTO,
    );
    await page.click('[data-testid="image-source"] .ref-add');
    await page.waitForSelector('input[aria-label="拍摄日期"]');
    await page.click('input[role="switch"]');
    await page.fill('input[aria-label="纬度"]', '95');
    await page.fill('input[aria-label="经度"]', '10');
    await page.click('text=保存副本到原图旁');
    await page.waitForSelector('.form-error:has-text("纬度必须在 -90 到 90 之间")');
    assert.deepEqual(await written(page, 'save_photo_metadata_copy'), []);
    await context.close();
  });
});

describe('canvas', () => {
  test('images and notes are placed, resized, linked, cut out and saved as a document', async () => {
    const { page, context, problems } = await openPage(env);
    await go(page, 'canvas');
    await page.click('text=添加图片');
    await page.waitForSelector('.canvas-node.image.selected');
    const image = await page.getAttribute('.canvas-node.image', 'data-node');
    const before = await page.locator('.canvas-node.image').boundingBox();
    assert.equal(await page.locator('.canvas-node.image .canvas-handle').count(), 8);
    const handle = await page.locator('.canvas-handle.se').boundingBox();
    await page.mouse.move(handle.x + 5, handle.y + 5);
    await page.mouse.down();
    await page.mouse.move(handle.x + 65, handle.y + 5, { steps: 5 });
    await page.mouse.up();
    const after = await page.locator('.canvas-node.image').boundingBox();
    assert.ok(Math.abs(after.width - before.width - 60) < 2, `width ${before.width} -> ${after.width}`);
    // An image keeps its proportions from a corner.
    assert.ok(Math.abs(after.width / after.height - before.width / before.height) < 0.02);

    await page.click('text=便签');
    await page.fill('.canvas-node.note textarea', '主图方案 A');
    await page.click('text=连线');
    // The note lies over the image's middle: press on the image's free corner.
    const imageBox = await page.locator(`.canvas-node[data-node="${image}"]`).boundingBox();
    await page.click(`.canvas-node[data-node="${image}"]`, {
      position: { x: imageBox.width - 8, y: imageBox.height - 8 },
    });
    await page.waitForSelector('.canvas-links line');

    await page.click('.toolbar >> text=抠图');
    await page.click('.modal >> text=开始抠图');
    await page.waitForSelector('[data-testid="cutout-processing"]');
    await page.waitForSelector('.modal', { state: 'detached' });
    assert.equal(await page.locator('.canvas-node.image').count(), 2);
    await shot(page, 'canvas');

    await page.fill('input[aria-label="画布名称"]', '春季上新');
    await page.click('text=保存工程…');
    await page.waitForSelector('.toast:has-text("画布已保存")');
    const [saved] = await written(page, 'canvas_save_document');
    const doc = JSON.parse(Buffer.from(saved.base64, 'base64').toString('utf8'));
    assert.equal(doc.version, 1);
    assert.equal(doc.name, '春季上新');
    assert.deepEqual(doc.nodes.map((n) => n.kind).sort(), ['image', 'image', 'note']);
    assert.equal(doc.links.length, 2);
    assert.equal(doc.nodes.find((n) => n.kind === 'note').text, '主图方案 A');
    assert.deepEqual(problems, []);
    await context.close();
  });
});

const BATCH_ROOT = '/home/user/批量';
function batchDisk(png) {
  const file = (name) => ({ name, mimeType: 'image/png', base64: png });
  return {
    [`${BATCH_ROOT}/_共用模特/m1.png`]: file('m1.png'),
    [`${BATCH_ROOT}/_共用模特/m2.png`]: file('m2.png'),
    [`${BATCH_ROOT}/A1/物品照片/1.png`]: file('1.png'),
    [`${BATCH_ROOT}/B2/物品照片/1.png`]: file('1.png'),
    [`${BATCH_ROOT}/C3/物品照片/1.png`]: file('1.png'),
    [`${BATCH_ROOT}/D4/模特照片/x.png`]: file('x.png'),
  };
}

describe('batch', () => {
  test('a whole batch: stop in the middle, resume, and a failed item retried into the same folder', async () => {
    const { page, context, problems } = await openPage(env);
    await setKey(page);
    await mock(
      page,
      ([root, disk]) => {
        Object.assign(window.__mock.files, disk);
        window.__mock.chosenDir = root;
        // Slow enough that the stop lands while an output is being made.
        window.__mock.generate.delayMs = 1500;
        window.__mock.failNext.generate_image = '模拟：内容不合规';
      },
      [BATCH_ROOT, batchDisk(await mock(page, () => window.__mock.files['/home/user/图片/参考图.png'].base64))],
    );
    await go(page, 'batch');
    await clickThroughToasts(page);
    await page.click('text=选择文件夹');
    await page.waitForSelector('table[aria-label="识别到的物品"] tr[data-item="C3"]');
    assert.ok(await page.isVisible('.batch-notes >> text=共用模特 2 张，会给「没有单独指定」的物品使用'));
    assert.ok(await page.isVisible('.batch-notes >> text=「D4」缺少物品照片'));
    assert.equal(await page.textContent('[data-testid="output-path"]'), '/home/user/批量-出图');

    await page.click('[data-testid="batch-toggle"]');
    await page.waitForSelector('[data-result="A1"][data-state="failed"]:has-text("模拟：内容不合规")');
    await page.waitForSelector('[data-result="D4"][data-state="skipped"]');
    await page.waitForSelector('[data-result="B2"]:has-text("1 / 2")');
    await page.click('[data-testid="batch-toggle"]:has-text("批量中…")');
    await page.waitForSelector('[data-testid="batch-toggle"]:has-text("接着跑")');
    await shot(page, 'batch-stopped');
    assert.equal(await page.getAttribute('[data-result="B2"]', 'data-state'), 'stopped');
    const batchDir = await page.textContent('[data-testid="output-path"]');
    assert.match(batchDir, /^\/home\/user\/批量-出图\/批次-\d{8}-\d{6}$/);
    const afterStop = (await written(page, 'batch_save_output')).map((w) => w.path);
    assert.deepEqual(afterStop, [`${batchDir}/B2/B2-1.png`]);

    // Resume: A1 fails again, the rest is finished; B2's first output is not made twice.
    await mock(page, () => {
      window.__mock.failNext.generate_image = '模拟：网络超时';
      window.__mock.generate.delayMs = 200;
    });
    await page.click('[data-testid="batch-toggle"]');
    await page.waitForSelector('[data-result="C3"][data-state="done"]');
    await page.waitForSelector('[data-testid="batch-toggle"]:not(:has-text("批量中"))');
    assert.equal(await page.getAttribute('[data-result="A1"]', 'data-state'), 'failed');
    assert.ok(await page.isVisible('[data-result="A1"] >> text=模拟：网络超时'));

    await page.click('text=重试失败的物品');
    await page.waitForSelector('[data-result="A1"][data-state="done"]');
    await page.waitForSelector('[data-testid="batch-progress"]:has-text("已出 6 / 6 张")');
    const paths = (await written(page, 'batch_save_output')).map((w) => w.path);
    assert.deepEqual(
      paths.sort(),
      ['A1/A1-1.png', 'A1/A1-2.png', 'B2/B2-1.png', 'B2/B2-2.png', 'C3/C3-1.png', 'C3/C3-2.png'].map(
        (p) => `${batchDir}/${p}`,
      ),
    );
    // Every request carried the item's photo and one model photo.
    const requests = await mock(page, () => window.__mock.requests);
    assert.ok(requests.every((r) => r.referenceImages.length === 2));
    await shot(page, 'batch-done');

    await page.click('text=打开文件夹');
    await page.waitForTimeout(100);
    assert.ok((await mock(page, () => window.__mock.calls)).includes('batch_open_dir'));
    assert.equal(await page.$('.toast:has-text("这个文件夹还不存在")'), null);
    // A result can be dragged out as the file it was saved to.
    await dragOut(page, '[data-result="C3"] .thumbs img');
    await page.waitForFunction(() => window.__mock.drags.length === 1);
    assert.match((await mock(page, () => window.__mock.drags))[0].path, /\/C3\/C3-\d\.png$/);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('view-copy mode reads the same tree by its own names and says which items cannot be made', async () => {
    const { page, context, problems } = await openPage(env);
    await mock(
      page,
      ([root, disk]) => {
        Object.assign(window.__mock.files, disk);
        window.__mock.chosenDir = root;
      },
      [BATCH_ROOT, batchDisk(PHOTO)],
    );
    await go(page, 'batch');
    await page.click('[role="radio"]:has-text("视角仿绘")');
    await page.click('text=选择文件夹');
    await page.waitForSelector('table[aria-label="识别到的物品"] th:has-text("参考视角")');
    // "_共用模特" is no shared folder here: it is an item of its own.
    await page.waitForSelector('tr[data-item="_共用模特"]');
    assert.ok(
      await page.isVisible('.batch-notes >> text=「A1」没有参考视角，整批的共用参考视角也是空的，这件出不了图'),
    );
    assert.equal(await mock(page, () => window.__mock.calls.filter((c) => c === 'batch_scan').length), 1);
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a folder is prepared from materials with random combinations, then scanned', async () => {
    const { page, context, problems } = await openPage(env);
    await mock(page, () => {
      window.__mock.chosenDir = '/home/user/素材根';
    });
    await go(page, 'batch');
    await page.click('text=用素材准备文件夹…');
    await page.click('[data-testid="materials"] >> text=添加物品');
    await page.waitForSelector('.material-group');
    await page.fill('.material-group input', '红色 T 恤/款A');
    await page.click('[data-testid="materials"] >> text=添加图片');
    await page.click('[data-testid="materials"] >> text=添加图片');
    await page.click('input[aria-label="随机组合"]');
    await page.fill('input[aria-label="批次文件夹名"]', '第一批');
    await page.click('text=选择位置并生成文件夹');
    await page.waitForSelector('table[aria-label="识别到的物品"] tr[data-item="红色 T 恤_款A"]');
    // The item's own photo and its random scene scan back: one output, nothing missing.
    assert.equal(await page.textContent('tr[data-item="红色 T 恤_款A"]'), '红色 T 恤_款A111');
    assert.equal(await page.$('.batch-notes'), null);
    // The prompt section opens across the card, not in a narrow column.
    await page.click('.batch-options > summary');
    const width = (selector) => page.$eval(selector, (e) => e.getBoundingClientRect().width);
    const [field, card] = [await width('textarea[aria-label="批量提示词"]'), await width('.batch-run')];
    assert.ok(field > card * 0.8, `prompt ${field} px wide in a card of ${card} px`);
    assert.equal(await page.textContent('[data-testid="batch-root"]'), '/home/user/素材根/第一批');
    const paths = (await written(page, 'batch_materialize')).map((w) => w.path);
    assert.deepEqual(paths, [
      '/home/user/素材根/第一批/红色 T 恤_款A/物品照片/参考图.png',
      '/home/user/素材根/第一批/红色 T 恤_款A/模特照片/参考图.png',
    ]);
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('image files', () => {
  const THUMB = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
  const entry = (i) => ({
    id: `e-${i}`,
    tsMs: 1767000000000 - i * 60000,
    prompt: `作品 ${i}`,
    model: 'gemini-3.1-flash-image-preview',
    aspectRatio: '1:1',
    imageSize: '2K',
    seed: null,
    mimeType: i === 1 ? 'image/jpeg' : 'image/png',
    fileName: `e-${i}.${i === 1 ? 'jpg' : 'png'}`,
    refCount: 0,
    feature: 'generate',
    sessionId: null,
    jobLabel: null,
    usage: null,
    thumbBase64: THUMB,
    elapsedMs: 1000,
    inputThumbs: null,
  });
  const seed = {
    history: { generate: [0, 1, 2].map(entry) },
    images: Object.fromEntries([0, 1, 2].map((i) => [`generate/${entry(i).fileName}`, i === 2 ? PHOTO : THUMB])),
  };

  test('a history selection is exported into one folder, and a history image is dragged out', async () => {
    const { page, context, problems } = await openPage(env, { seed });
    await go(page, 'history');
    await page.check('.history-cell[data-entry="e-0"] .cell-check');
    await page.check('.history-cell[data-entry="e-1"] .cell-check');
    await page.click('text=导出所选');
    await page.waitForSelector('.toast:has-text("（2 张）")');
    const paths = (await written(page, 'export_images')).map((w) => w.path);
    assert.equal(paths.length, 2);
    assert.match(paths[0], /^\/home\/user\/我的历史\/历史导出-\d{4}-\d{2}-\d{2}\/e-0\.png$/);
    assert.match(paths[1], /\/e-1\.jpg$/);
    await dragOut(page, '.history-cell[data-entry="e-2"] .thumb img');
    await page.waitForFunction(() => window.__mock.drags.length === 1);
    const [drag] = await mock(page, () => window.__mock.drags);
    assert.equal(drag.fileName, 'e-2.png');
    assert.equal(drag.base64, PHOTO, 'the full image from the history, not the thumbnail shown');
    assert.deepEqual(problems, []);
    await context.close();
  });
});
