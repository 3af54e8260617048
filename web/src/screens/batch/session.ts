// The batch screen's state and actions. Kept outside the screen, so that a batch goes on
// while the user looks at other screens and is still there when they come back.
import { keyStore } from '../../keys';
import { base64ToBytes } from '../../lib/delivery';
import { buildGenerateRequest } from '../../lib/generation';
import { makeThumbnail, base64ToBlob } from '../../lib/images';
import { errorText } from '../../native/bridge';
import { native } from '../../native/commands';
import type { BatchScanResult, GenerateRequest, ReferenceImage } from '../../native/types';
import { createStore, store, toast } from '../../store';
import { cardFromBlob } from '../generate/refs';
import {
  defaultOutputRoot,
  isComplete,
  modeArgument,
  newRun,
  pendingTasks,
  planItems,
  type BatchMode,
  type BatchRun,
} from './plan';
import { runTasks, type StopSignal } from './runner';

export const PROMPTS: Record<BatchMode, string> = {
  tryon:
    '把前面几张物品照片里的物品，自然地穿戴/使用在最后一张照片的模特身上。保持模特的脸、发型、姿势、身材和背景不变，物品的颜色、材质、图案和细节与物品照片完全一致，光影自然，画面清晰真实。',
  design4view:
    '按最后一张参考视角图的方向、机位、朝向和内外侧，画出前面几张主图里的这件物品。参考视角图只决定视角和构图，物品的外观（颜色、材质、图案、logo）完全来自主图。纯白背景，商品摄影风格，清晰真实。',
};

export interface Preview {
  path: string;
  name: string;
  src: string;
}

export interface BatchSession {
  mode: BatchMode;
  root: string | null;
  scanning: boolean;
  scan: BatchScanResult | null;
  scanError: string | null;
  /** null: the default folder beside the root */
  outputRoot: string | null;
  prompt: Record<BatchMode, string>;
  model: string;
  run: BatchRun | null;
  running: boolean;
  stopping: boolean;
  formError: string | null;
  previews: Record<string, Preview[]>;
}

export const session = createStore<BatchSession>({
  mode: 'tryon',
  root: null,
  scanning: false,
  scan: null,
  scanError: null,
  outputRoot: null,
  prompt: { ...PROMPTS },
  model: '',
  run: null,
  running: false,
  stopping: false,
  formError: null,
  previews: {},
});

export const outputRootOf = (s: BatchSession) => s.outputRoot ?? (s.root ? defaultOutputRoot(s.root) : null);

export async function scan(root = session.get().root) {
  if (!root) return;
  session.set({ root, scanning: true, scanError: null });
  try {
    const result = await native.batchScan({ root, mode: modeArgument(session.get().mode) });
    // A new scan starts a new batch; the old results stay on disk.
    session.set({ scan: result, run: null, previews: {} });
  } catch (err) {
    session.set({ scan: null, run: null, scanError: errorText(err) });
  } finally {
    session.set({ scanning: false });
  }
}

export function setMode(mode: BatchMode) {
  if (session.get().running) return;
  session.set({ mode });
  void scan();
}

export async function pickRoot() {
  try {
    const root = await native.batchPickFolder({ title: '选择批量处理的文件夹（一件物品一个子文件夹）' });
    if (root) await scan(root);
  } catch (err) {
    toast(errorText(err), 'error');
  }
}

export async function createTemplate() {
  try {
    const parent = await native.batchPickFolder({ title: '选择在哪个文件夹里创建示例' });
    if (!parent) return;
    const made = await native.batchCreateTemplate({ root: parent, mode: modeArgument(session.get().mode) });
    toast(`示例文件夹已创建：${made}（里面有「使用说明.txt」）`, 'ok');
    session.set({ root: made, scan: null, run: null, scanError: null });
    await native.batchOpenDir({ path: made }).catch(() => undefined);
  } catch (err) {
    toast(`创建示例失败：${errorText(err)}`, 'error');
  }
}

export async function changeOutputRoot() {
  try {
    const dir = await native.batchPickFolder({ title: '选择图片存放文件夹' });
    if (dir) session.set({ outputRoot: dir });
  } catch (err) {
    toast(errorText(err), 'error');
  }
}

export async function openOutput() {
  const s = session.get();
  const path = s.run?.batchDir ?? outputRootOf(s);
  if (!path) return;
  try {
    await native.batchOpenDir({ path });
  } catch (err) {
    toast(errorText(err), 'error');
  }
}

let signal: StopSignal = { stopped: false };
const references = new Map<string, ReferenceImage>();

async function referenceOf(path: string): Promise<ReferenceImage> {
  const cached = references.get(path);
  if (cached) return cached;
  const file = await native.readImageFile({ path });
  const card = await cardFromBlob(
    new Blob([base64ToBytes(file.base64) as Uint8Array<ArrayBuffer>], { type: file.mimeType }),
    file.name,
  );
  references.set(path, card.image);
  return card.image;
}

async function requestFor(refs: ReferenceImage[]): Promise<GenerateRequest> {
  const s = session.get();
  const settings = store.get().settings;
  if (!settings) throw '设置尚未加载完成，请稍候再试。';
  const built = buildGenerateRequest(
    {
      baseUrl: settings.baseUrl,
      model: s.model.trim() || settings.model,
      prompt: s.prompt[s.mode],
      aspectRatio: settings.aspectRatio,
      imageSize: settings.imageSize,
      quality: '',
      seed: '',
      references: refs,
    },
    await keyStore.get(),
  );
  if (!built.ok) throw built.error;
  return built.request;
}

/** Starts the batch, or continues it: outputs already saved are not made again. */
export async function start(which: 'all' | 'failed' = 'all') {
  const s = session.get();
  if (s.running || !s.scan) return;
  const outputRoot = outputRootOf(s);
  if (!outputRoot) return;
  try {
    await requestFor([]);
  } catch (err) {
    session.set({ formError: errorText(err) });
    return;
  }
  const plan = planItems(s.scan, s.mode);
  let run = s.run;
  if (!run || (which === 'all' && isComplete(run))) {
    run = newRun(plan, s.scan, s.mode, outputRoot, new Date());
    references.clear();
    session.set({ previews: {} });
  }
  const tasks = pendingTasks(run, which);
  if (!tasks.length) {
    toast(which === 'failed' ? '没有失败的物品' : '没有可出图的物品', 'info');
    session.set({ run });
    return;
  }
  signal = { stopped: false };
  session.set({ run, running: true, stopping: false, formError: null });
  try {
    const final = await runTasks(
      run,
      plan,
      tasks,
      {
        references: (paths) => Promise.all(paths.map(referenceOf)),
        generate: async (refs) => native.generateImage({ request: await requestFor(refs) }),
        save: (dir, fileName, mimeType, base64) =>
          native.batchSaveOutput({ dir, fileName, mimeType, imageBase64: base64 }),
        onChange: (next) => session.set({ run: next }),
        onOutput: (item, path, image) => {
          void makeThumbnail(base64ToBlob(image.base64, image.mimeType), 160).then(
            (thumb) =>
              session.set((x) => ({
                previews: {
                  ...x.previews,
                  [item]: [
                    ...(x.previews[item] ?? []),
                    { path, name: path.slice(path.lastIndexOf('/') + 1), src: `data:image/jpeg;base64,${thumb}` },
                  ],
                },
              })),
            () => undefined,
          );
        },
      },
      signal,
    );
    session.set({ run: final });
    const failed = final.items.filter((i) => i.state === 'failed').length;
    if (signal.stopped) toast('批量已停止，已出的图片都保留着；再点「开始批量」会接着跑', 'info');
    else toast(failed ? `批量完成，${failed} 件失败，可点「重试失败的物品」` : '批量完成', failed ? 'error' : 'ok');
  } finally {
    session.set({ running: false, stopping: false });
  }
}

export async function stop() {
  if (!session.get().running) return;
  signal.stopped = true;
  session.set({ stopping: true });
  try {
    await native.cancelGeneration();
  } catch (err) {
    toast(`停止失败：${errorText(err)}`, 'error');
  }
}
