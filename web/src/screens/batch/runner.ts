// Runs the tasks of a batch one after another: generate, save, record, until done or stopped.
import type { GenerateResult, ReferenceImage } from '../../native/types';
import { extensionFor } from '../../lib/images';
import {
  joinPath,
  markFailed,
  markRunning,
  markSaved,
  markStopped,
  outputName,
  type BatchRun,
  type PlannedItem,
  type Task,
} from './plan';

export interface RunnerDeps {
  /** the prepared reference images of these files, item photos first */
  references: (paths: string[]) => Promise<ReferenceImage[]>;
  generate: (references: ReferenceImage[]) => Promise<GenerateResult>;
  save: (dir: string, fileName: string, mimeType: string, base64: string) => Promise<string>;
  /** every change of the run, for the screen */
  onChange: (run: BatchRun) => void;
  onOutput?: (item: string, path: string, image: { mimeType: string; base64: string }) => void;
}

export interface StopSignal {
  stopped: boolean;
}

const reason = (err: unknown) =>
  typeof err === 'string' ? err : err instanceof Error ? err.message : JSON.stringify(err);

/**
 * Makes the given tasks. A failure ends that item (its other outputs are left for a
 * retry) and the batch goes on with the next item; a stop ends the batch after the
 * request in flight, leaving the interrupted item to be continued.
 */
export async function runTasks(
  start: BatchRun,
  plan: PlannedItem[],
  tasks: Task[],
  deps: RunnerDeps,
  signal: StopSignal,
): Promise<BatchRun> {
  let run = start;
  const set = (next: BatchRun) => {
    run = next;
    deps.onChange(run);
  };
  const failedNow = new Set<string>();
  for (const task of tasks) {
    if (signal.stopped) break;
    if (failedNow.has(task.item)) continue;
    const item = plan.find((p) => p.name === task.item);
    if (!item) continue;
    set(markRunning(run, item.name));
    let result: GenerateResult;
    try {
      const references = await deps.references([...item.product, item.second[task.index]]);
      // A stop while the photos were being prepared must not send one more request.
      if (signal.stopped) {
        set(markStopped(run, item.name));
        break;
      }
      result = await deps.generate(references);
    } catch (err) {
      failedNow.add(item.name);
      set(markFailed(run, item.name, reason(err)));
      continue;
    }
    if (result.cancelled || (signal.stopped && !result.ok)) {
      set(markStopped(run, item.name));
      break;
    }
    if (!result.ok || !result.images.length) {
      failedNow.add(item.name);
      set(markFailed(run, item.name, result.error ?? '没有返回图片'));
      continue;
    }
    try {
      const dir = joinPath(run.batchDir, item.name);
      let first: string | null = null;
      for (const [extra, image] of result.images.entries()) {
        const path = await deps.save(
          dir,
          outputName(item.name, task.index, extensionFor(image.mimeType), extra),
          image.mimeType,
          image.base64,
        );
        first ??= path;
        deps.onOutput?.(item.name, path, image);
      }
      set(markSaved(run, item.name, task.index, first!));
    } catch (err) {
      failedNow.add(item.name);
      set(markFailed(run, item.name, `保存失败：${reason(err)}`));
    }
  }
  if (signal.stopped) {
    for (const it of run.items) if (it.state === 'running') set(markStopped(run, it.name));
  } else {
    // An item whose outputs were not all asked for this time stays as it was, but never "running".
    for (const it of run.items)
      if (it.state === 'running')
        set({ ...run, items: run.items.map((x) => (x.name === it.name ? { ...x, state: 'waiting' } : x)) });
  }
  return run;
}
