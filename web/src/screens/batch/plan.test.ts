import { describe, expect, test } from 'vitest';
import type { BatchScanResult, GenerateResult } from '../../native/types';
import { counts, isComplete, newRun, pendingTasks, planItems, randomCombos, type BatchRun } from './plan';
import { runTasks, type RunnerDeps } from './runner';

const scan: BatchScanResult = {
  root: '/批量',
  sharedModelFiles: ['/批量/_共用模特/m1.jpg', '/批量/_共用模特/m2.jpg'],
  skus: [
    {
      name: 'A1',
      dir: '/批量/A1',
      itemFiles: ['/批量/A1/物品照片/1.jpg'],
      modelFiles: ['/批量/A1/模特照片/own.jpg'],
      mainFiles: [],
      refFiles: [],
    },
    {
      name: 'B2',
      dir: '/批量/B2',
      itemFiles: ['/批量/B2/物品照片/1.jpg', '/批量/B2/物品照片/2.jpg'],
      modelFiles: [],
      mainFiles: [],
      refFiles: [],
    },
    {
      name: 'C3',
      dir: '/批量/C3',
      itemFiles: [],
      modelFiles: ['/批量/C3/模特照片/x.jpg'],
      mainFiles: [],
      refFiles: [],
    },
  ],
  notes: [],
  sharedRefFiles: [],
};
const plan = planItems(scan, 'tryon');
const start = () => newRun(plan, scan, 'tryon', '/批量-出图', new Date(2026, 11, 31, 9, 5, 7));

const image = { mimeType: 'image/png', base64: 'iVBORw0KGgo=' };
const ok = (): GenerateResult => ({
  ok: true,
  cancelled: false,
  images: [image],
  finishReason: 'STOP',
  usage: null,
  modelVersion: null,
  responseId: null,
  error: null,
  statusCode: 200,
  elapsedMs: 5,
});
const failed = (error: string): GenerateResult => ({ ...ok(), ok: false, images: [], error, statusCode: 400 });

/** A fake native side: answers each generation from a script, in call order, and records saves. */
function fake(script: ((refs: string[]) => GenerateResult | Promise<GenerateResult>)[], onCall?: (n: number) => void) {
  const saved: string[] = [];
  const asked: string[][] = [];
  let run: BatchRun | null = null;
  const deps: RunnerDeps = {
    references: async (paths) => paths.map((p) => ({ mimeType: 'image/jpeg', data: p })),
    generate: async (refs) => {
      asked.push(refs.map((r) => r.data));
      onCall?.(asked.length);
      return (script[asked.length - 1] ?? ok)(refs.map((r) => r.data));
    },
    save: async (dir, name) => {
      saved.push(`${dir}/${name}`);
      return `${dir}/${name}`;
    },
    onChange: (r) => (run = r),
  };
  return { deps, saved, asked, last: () => run };
}

describe('planning a batch', () => {
  test('each item makes one output per model photo: its own, else the shared ones', () => {
    expect(plan.map((p) => [p.name, p.second.length, p.usesShared])).toEqual([
      ['A1', 1, false],
      ['B2', 2, true],
      ['C3', 1, false],
    ]);
    const run = start();
    expect(run.batchDir).toBe('/批量-出图/批次-20261231-090507');
    expect(run.items.map((i) => [i.name, i.state, i.reason])).toEqual([
      ['A1', 'waiting', null],
      ['B2', 'waiting', null],
      ['C3', 'skipped', '缺少物品照片'],
    ]);
    expect(pendingTasks(run, 'all')).toEqual([
      { item: 'A1', index: 0 },
      { item: 'B2', index: 0 },
      { item: 'B2', index: 1 },
    ]);
  });

  test('view-copy mode reads main images and reference views; without views anywhere the item is skipped', () => {
    const view: BatchScanResult = {
      ...scan,
      sharedModelFiles: [],
      skus: [{ name: 'V', dir: '/v', itemFiles: [], modelFiles: [], mainFiles: ['/v/主图/1.jpg'], refFiles: [] }],
    };
    const run = newRun(planItems(view, 'design4view'), view, 'design4view', '/o', new Date());
    expect(run.items[0]).toMatchObject({ state: 'skipped', reason: '没有参考视角，整批的共用参考视角也是空的' });
  });

  test('an item sends at most six of its photos, item photos before the model photo', async () => {
    const many = {
      ...scan,
      skus: [{ ...scan.skus[0], itemFiles: Array.from({ length: 9 }, (_, i) => `/p/${i}.jpg`) }],
    };
    const p = planItems(many, 'tryon');
    const f = fake([]);
    const run = newRun(p, many, 'tryon', '/o', new Date());
    await runTasks(run, p, pendingTasks(run, 'all'), f.deps, { stopped: false });
    expect(f.asked[0]).toEqual([...Array.from({ length: 6 }, (_, i) => `/p/${i}.jpg`), '/批量/A1/模特照片/own.jpg']);
  });
});

describe('running a batch', () => {
  test('stop in the middle, resume without redoing saved outputs, then retry only the failed item into the same folder', async () => {
    const signal = { stopped: false };
    // A1 fails; B2's first output is made, and the user stops while its second is asked for.
    const first = fake([
      () => failed('内容不合规'),
      ok,
      () => {
        signal.stopped = true;
        return { ...failed('已取消'), cancelled: true };
      },
    ]);
    let run = await runTasks(start(), plan, pendingTasks(start(), 'all'), first.deps, signal);
    expect(run.items.map((i) => [i.name, i.state])).toEqual([
      ['A1', 'failed'],
      ['B2', 'stopped'],
      ['C3', 'skipped'],
    ]);
    expect(run.items[0].reason).toBe('内容不合规');
    expect(first.saved).toEqual(['/批量-出图/批次-20261231-090507/B2/B2-1.png']);
    expect(isComplete(run)).toBe(false);

    // Resume: only B2's missing second output, then A1 again (start continues every unfinished item).
    const resumeTasks = pendingTasks(run, 'all');
    expect(resumeTasks).toEqual([
      { item: 'A1', index: 0 },
      { item: 'B2', index: 1 },
    ]);
    const second = fake([() => failed('又失败了'), ok]);
    run = await runTasks(run, plan, resumeTasks, second.deps, { stopped: false });
    expect(second.asked.map((refs) => refs.at(-1))).toEqual(['/批量/A1/模特照片/own.jpg', '/批量/_共用模特/m2.jpg']);
    expect(run.items.map((i) => i.state)).toEqual(['failed', 'done', 'skipped']);

    // Retry the failed: A1 alone, into the batch folder of the first run.
    expect(pendingTasks(run, 'failed')).toEqual([{ item: 'A1', index: 0 }]);
    const third = fake([]);
    run = await runTasks(run, plan, pendingTasks(run, 'failed'), third.deps, { stopped: false });
    expect(third.saved).toEqual(['/批量-出图/批次-20261231-090507/A1/A1-1.png']);
    expect(run.items.map((i) => [i.state, i.reason])).toEqual([
      ['done', null],
      ['done', null],
      ['skipped', '缺少物品照片'],
    ]);
    expect(isComplete(run)).toBe(true);
    expect(counts(run)).toMatchObject({ done: 2, failed: 0, skipped: 1, saved: 3, outputs: 3 });
  });

  test('a rejected call or a failed save fails the item with its reason and the batch goes on', async () => {
    const f = fake([() => Promise.reject('尚未设置 API Key'), ok, ok]);
    const failingSave = {
      ...f.deps,
      save: async (dir: string, name: string) => {
        if (name === 'B2-2.png') throw '保存图片失败: No space left on device';
        return `${dir}/${name}`;
      },
    };
    const run = await runTasks(start(), plan, pendingTasks(start(), 'all'), failingSave, { stopped: false });
    expect(run.items.map((i) => [i.state, i.reason])).toEqual([
      ['failed', '尚未设置 API Key'],
      ['failed', '保存失败：保存图片失败: No space left on device'],
      ['skipped', '缺少物品照片'],
    ]);
    expect(run.items[1].outputs).toEqual(['/批量-出图/批次-20261231-090507/B2/B2-1.png', null]);
  });

  test('several images in one answer are all saved, numbered after the first', async () => {
    const f = fake([() => ({ ...ok(), images: [image, { mimeType: 'image/jpeg', base64: '/9j/' }] })]);
    const run = start();
    await runTasks(run, plan, [{ item: 'A1', index: 0 }], f.deps, { stopped: false });
    expect(f.saved).toEqual([
      '/批量-出图/批次-20261231-090507/A1/A1-1.png',
      '/批量-出图/批次-20261231-090507/A1/A1-1-2.jpg',
    ]);
  });
});

describe('random combinations', () => {
  test('each item gets distinct scenes, spread evenly, and never more than there are', () => {
    let seed = 7;
    const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    const combos = randomCombos(6, 4, 2, random);
    expect(combos.every((c) => c.length === 2 && new Set(c).size === 2)).toBe(true);
    const uses = [0, 1, 2, 3].map((s) => combos.flat().filter((x) => x === s).length);
    expect(uses).toEqual([3, 3, 3, 3]);
    expect(randomCombos(2, 3, 9)).toEqual([
      [0, 1, 2],
      [0, 1, 2],
    ]);
  });
});
