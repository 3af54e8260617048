// A batch: what each item makes from the scanned folder, and how far a run has got.
// Pure data and functions, so that stopping, resuming and retrying can be checked alone.
import type { BatchScanResult } from '../../native/types';

/** The batch commands' mode: "design4view" is view-copy, anything else try-on. */
export type BatchMode = 'tryon' | 'design4view';
/** The mode as the batch commands take it: try-on is their default, sent as null. */
export const modeArgument = (mode: BatchMode) => (mode === 'design4view' ? 'design4view' : null);

/** At most this many photos of an item go with each request. */
export const MAX_PRODUCT_PHOTOS = 6;

export const LABELS: Record<BatchMode, { product: string; second: string; shared: string; output: string }> = {
  tryon: { product: '物品照片', second: '模特照片', shared: '共用模特', output: '试穿图' },
  design4view: { product: '主图', second: '参考视角', shared: '共用参考视角', output: '视角图' },
};

export interface PlannedItem {
  name: string;
  dir: string;
  product: string[];
  /** one output for each of these: the item's own model photos (or views), else the shared ones */
  second: string[];
  usesShared: boolean;
}

/** The items of a scan with the photos each output uses. */
export function planItems(scan: BatchScanResult, mode: BatchMode): PlannedItem[] {
  return scan.skus.map((sku) => {
    const own = mode === 'design4view' ? sku.refFiles : sku.modelFiles;
    const product = (mode === 'design4view' ? sku.mainFiles : sku.itemFiles).slice(0, MAX_PRODUCT_PHOTOS);
    return {
      name: sku.name,
      dir: sku.dir,
      product,
      second: own.length ? own : scan.sharedModelFiles,
      usesShared: own.length === 0 && scan.sharedModelFiles.length > 0,
    };
  });
}

export type ItemState = 'waiting' | 'running' | 'done' | 'failed' | 'stopped' | 'skipped';

export interface ItemRun {
  name: string;
  state: ItemState;
  reason: string | null;
  /** the saved file of each output, null until it is saved */
  outputs: (string | null)[];
}

export interface BatchRun {
  /** the folder that every output of this batch goes into, retries included */
  batchDir: string;
  root: string;
  mode: BatchMode;
  items: ItemRun[];
}

const pad = (n: number) => String(n).padStart(2, '0');
export const batchStamp = (d: Date) =>
  `批次-${d.getFullYear()}${pad(d.getMonth() + 1)}${pad(d.getDate())}-${pad(d.getHours())}${pad(d.getMinutes())}${pad(d.getSeconds())}`;

/** Where outputs go unless the user picks another folder: beside the root, so a rescan does not see them. */
export const defaultOutputRoot = (root: string) => `${root.replace(/[\\/]+$/u, '')}-出图`;

export const joinPath = (dir: string, name: string) => `${dir.replace(/[\\/]+$/u, '')}/${name}`;

export function newRun(
  items: PlannedItem[],
  scan: { root: string },
  mode: BatchMode,
  outputRoot: string,
  now: Date,
): BatchRun {
  const l = LABELS[mode];
  return {
    batchDir: joinPath(outputRoot, batchStamp(now)),
    root: scan.root,
    mode,
    items: items.map((it) => {
      const reason = !it.product.length
        ? `缺少${l.product}`
        : !it.second.length
          ? `没有${l.second}，整批的${l.shared}也是空的`
          : null;
      return { name: it.name, state: reason ? 'skipped' : 'waiting', reason, outputs: it.second.map(() => null) };
    }),
  };
}

export interface Task {
  item: string;
  index: number;
}

/**
 * What is still to make. `all` continues a batch: every output not yet saved, of every
 * item that is not done; `failed` makes only the failed items' missing outputs.
 */
export function pendingTasks(run: BatchRun, which: 'all' | 'failed'): Task[] {
  const tasks: Task[] = [];
  for (const it of run.items) {
    if (it.state === 'done' || it.state === 'skipped') continue;
    if (which === 'failed' && it.state !== 'failed') continue;
    it.outputs.forEach((path, index) => path === null && tasks.push({ item: it.name, index }));
  }
  return tasks;
}

/** A run with nothing left to continue: starting again begins a new batch. */
export const isComplete = (run: BatchRun) => pendingTasks(run, 'all').length === 0;

function update(run: BatchRun, name: string, change: (it: ItemRun) => ItemRun): BatchRun {
  return { ...run, items: run.items.map((it) => (it.name === name ? change(it) : it)) };
}

export const markRunning = (run: BatchRun, name: string) =>
  update(run, name, (it) => ({ ...it, state: 'running', reason: null }));

export const markSaved = (run: BatchRun, name: string, index: number, path: string) =>
  update(run, name, (it) => {
    const outputs = it.outputs.map((p, i) => (i === index ? path : p));
    return { ...it, outputs, state: outputs.every((p) => p !== null) ? 'done' : it.state };
  });

export const markFailed = (run: BatchRun, name: string, reason: string) =>
  update(run, name, (it) => ({ ...it, state: 'failed', reason }));

/** A stop leaves the item it interrupted to be continued later. */
export const markStopped = (run: BatchRun, name: string) =>
  update(run, name, (it) =>
    it.state === 'running' ? { ...it, state: 'stopped', reason: '已停止，下次开始时接着做' } : it,
  );

export function counts(run: BatchRun) {
  const c = { done: 0, failed: 0, skipped: 0, left: 0, saved: 0, outputs: 0 };
  for (const it of run.items) {
    if (it.state === 'done') c.done++;
    else if (it.state === 'failed') c.failed++;
    else if (it.state === 'skipped') c.skipped++;
    else c.left++;
    if (it.state !== 'skipped') c.outputs += it.outputs.length;
    c.saved += it.outputs.filter((p) => p !== null).length;
  }
  return c;
}

/** The output file name: the item's name and the number of the model photo it was made with. */
export const outputName = (item: string, index: number, extension: string, extra = 0) =>
  `${item}-${index + 1}${extra ? `-${extra + 1}` : ''}.${extension}`;

/**
 * For preparing a folder from materials: which scenes each item gets when they are
 * combined at random. Every item gets `perItem` different scenes (all of them when
 * there are fewer); the scenes are spread so that each is used about as often.
 */
export function randomCombos(
  items: number,
  scenes: number,
  perItem: number,
  random: () => number = Math.random,
): number[][] {
  const k = Math.min(Math.max(1, perItem), scenes);
  const used = new Array<number>(scenes).fill(0);
  return Array.from({ length: items }, () => {
    const order = Array.from({ length: scenes }, (_, i) => i);
    for (let i = order.length - 1; i > 0; i--) {
      const j = Math.floor(random() * (i + 1));
      [order[i], order[j]] = [order[j], order[i]];
    }
    // The least used scenes first; the shuffle breaks ties.
    order.sort((a, b) => used[a] - used[b]);
    const pick = order.slice(0, k).sort((a, b) => a - b);
    for (const i of pick) used[i]++;
    return pick;
  });
}
