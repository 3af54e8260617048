// A stand-in for the native side with the same commands, for a plain browser and
// for the page tests; the page loads it only on a development server. State lives in
// localStorage so that a reload keeps it.
import { ChannelRegistry, type Bridge } from './bridge';
import type { CommandArgs, CommandName, CommandReplies } from './commands';
import type {
  GenerateRequest,
  GenerateResult,
  HistoryDirChange,
  HistoryEntry,
  SaveHistoryRequest,
  SettingsReply,
  UpscaleResult,
} from './types';

/** Stand-ins for commands of the table, typed by its rows: each takes the arguments as sent. */
type Handlers = { [K in CommandName]?: (args: CommandArgs[K]) => CommandReplies[K] | Promise<CommandReplies[K]> };

export const MOCK_IMAGE_PNG =
  'iVBORw0KGgoAAAANSUhEUgAAAKAAAAB4CAIAAAD6wG44AAAABGdBTUEAALGPC/xhBQAAACBjSFJNAAB6JgAAgIQAAPoAAACA6AAAdTAAAOpgAAA6mAAAF3CculE8AAAABmJLR0QA/wD/AP+gvaeTAAAAB3RJTUUH6gwfCDgp7b9NowAAAWlJREFUeNrt29EJhDAQQMEoKcL+e7EkfxOrEOExU8HB8jYGcsdzX4Ouufbx92/gQ3Pt8+/fwIfmHgZcpuA4BccpOE7Bca5JcVZ0nBUdp+A4BccpOE7Bca5JcVZ0nBUdp+A4BccpOE7BcQqOm3u4B5cpOM6A43xkxSk4TsFxCo5zTYpTcJwBx/nIilNwnILjFByn4DjPZuMUHOcMjjPgOCs6TsFxCo5zTYpTcJwzOM6A46zoOAXHKThOwXGezcYpOM4ZHKfgOAOOs6LjFBznmhSn4DhncJyC4ww4zoqOU3Cca1KcguOcwXEKjlNwnILjDDjOio7z78I4Bcc5g+MUHKfgOAOOs6LjXJPiFBznDI5TcJyC4xQcp+A4A47zbDZOwXE+suIUHKfgOAXHGXCca1KcguN8ZMUpOE7BcQqOU3CcguM8m42zouOs6DgFxyk4TsFxCo5zTYqzouOs6DgFxyk4TsFxCo5TcNwLQmC9kRePSh4AAAAldEVYdGRhdGU6Y3JlYXRlADIwMjYtMTItMzFUMDg6NTY6NDErMDA6MDCWO8H2AAAAJXRFWHRkYXRlOm1vZGlmeQAyMDI2LTEyLTMxVDA4OjU2OjQxKzAwOjAw52Z5SgAAAABJRU5ErkJggg==';
export const MOCK_REFERENCE_PNG =
  'iVBORw0KGgoAAAANSUhEUgAAAHgAAABaCAIAAAD8YgW4AAAABGdBTUEAALGPC/xhBQAAACBjSFJNAAB6JgAAgIQAAPoAAACA6AAAdTAAAOpgAAA6mAAAF3CculE8AAAABmJLR0QA/wD/AP+gvaeTAAAAB3RJTUUH6gwfCDgp7b9NowAAARlJREFUeNrt3dEJg0AURcHs8iqxMLtNW5oqcvxwpgKRy4FdDFnH9/zwf7Ou9fQzvMLsez/9DK8wy4tOzJaOhEVHNDpi0RGNjlh0RKMjs27pKMy+LLqg0RGNjmh0RKMjGh2ZLR0Ji45odMSiIxodseiIRkecDCPuOiIaHdHoiEZHNDoySzoSFh3R6IhFRzQ64vYu4mQY0eiIRkc0OqLREY2O+OVsxKIjGh2x6IhGRyw6otERJ8OIu46IRkc0OqLREY2OaHTEdx0Ri45odMSiIxod8cV/xMkwotERjY5odESjI27vIhYd0eiIRUc0OmLREY2OOBlG3HVENDqi0RGNjmh0RKMj/lkoYtERjY5YdESjIxYd0eiIFx35AVVVXFo4myUNAAAAJXRFWHRkYXRlOmNyZWF0ZQAyMDI2LTEyLTMxVDA4OjU2OjQxKzAwOjAwljvB9gAAACV0RVh0ZGF0ZTptb2RpZnkAMjAyNi0xMi0zMVQwODo1Njo0MSswMDowMOdmeUoAAAAASUVORK5CYII=';

export interface MockControls {
  /** how generate_image answers: an image, a failure in the result, or a rejected call */
  generate: { mode: 'ok' | 'fail' | 'reject'; delayMs: number; error: string; statusCode: number; images: number };
  /** the paths pick_image_files answers and the files read_image_file finds */
  pickFiles: string[];
  files: Record<string, { name: string; mimeType: string; base64: string }>;
  /** what the folder dialogs answer (null: cancelled) */
  chosenDir: string | null;
  requests: GenerateRequest[];
  calls: string[];
  failNext: Record<string, string>;
  /** how the delivery transfers answer: the image, or a DeliveryError of this kind */
  delivery: { fail: null | { kind: string; statusCode: number | null }; chunks: number; chunkDelayMs: number };
  /** the local tools: whether their runtime folders are there, how long a run takes, a failure text */
  matting: { runtime: boolean; delayMs: number; fail: string | null; missing: string[]; requests: unknown[] };
  /** models whose files are missing from the runtime folder */
  upscale: { runtime: boolean; delayMs: number; missingModels: string[]; requests: unknown[] };
  /** folders that exist on the mock disk besides those holding files */
  dirs: string[];
  /** every file a command wrote, in order, with its bytes as base64 */
  written: { command: string; path: string; base64: string }[];
  drags: { fileName: string; path?: string | null; base64?: string | null }[];
  /** the path canvas_save_document and save_photo_metadata_as answer (null: cancelled) */
  savePath: string | null;
}

interface Stored {
  settings: Omit<SettingsReply, 'defaultHistoryDir'> & { apiKey?: unknown };
  history: Record<string, HistoryEntry[]>;
  images: Record<string, string>;
}

const DEFAULT_HISTORY_DIR = '/opt/quillaro-studio/history';
const STORAGE_KEY = 'quillaro.mock';

function defaults(): Stored {
  return {
    settings: {
      baseUrl: 'https://gateway.example.com',
      model: 'gemini-3.1-flash-image-preview',
      aspectRatio: '1:1',
      imageSize: '2K',
      refQuality: 'standard',
      theme: 'system',
      customMaxEdge: null,
      customJpegQ: null,
      customKeepAlpha: null,
      historyDir: null,
    },
    history: {},
    images: {},
  };
}

const folderOf = (feature: string) => feature.replace(/[^A-Za-z0-9-]/gu, '_') || 'misc';
const isPlain = (n: string) => n !== '' && n !== '.' && n !== '..' && !/[/\\:]/.test(n);
const extFor = (mime: string) =>
  (({ 'image/jpeg': 'jpg', 'image/webp': 'webp' }) as Record<string, string>)[mime] ?? 'png';
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export function createMockBridge(
  storage: Storage | null = typeof localStorage === 'undefined' ? null : localStorage,
): Bridge & { controls: MockControls } {
  const registry = new ChannelRegistry();
  let state: Stored = defaults();
  try {
    const raw = storage?.getItem(STORAGE_KEY);
    if (raw) state = { ...state, ...(JSON.parse(raw) as Stored) };
  } catch {
    /* a broken mock store starts afresh */
  }
  const persist = () => storage?.setItem(STORAGE_KEY, JSON.stringify(state));
  const controls: MockControls = {
    generate: { mode: 'ok', delayMs: 300, error: '模拟的生成失败', statusCode: 400, images: 1 },
    pickFiles: ['/home/user/图片/参考图.png'],
    files: { '/home/user/图片/参考图.png': { name: '参考图.png', mimeType: 'image/png', base64: MOCK_REFERENCE_PNG } },
    chosenDir: '/home/user/我的历史',
    requests: [],
    calls: [],
    failNext: {},
    delivery: { fail: null, chunks: 4, chunkDelayMs: 120 },
    matting: { runtime: true, delayMs: 300, fail: null, missing: [], requests: [] },
    upscale: { runtime: true, delayMs: 600, missingModels: [], requests: [] },
    dirs: [],
    written: [],
    drags: [],
    savePath: '/home/user/文档/副本',
  };
  const disk = createMockDisk(controls);
  const transfers = new Map<string, { cancelled: boolean }>();

  /** Streams the mock image in chunks over the progress channel, as the native side does. */
  async function transfer(
    transferId: string,
    channel: string,
    event: (received: number, total: number, stage: string) => unknown,
  ) {
    if (transfers.has(transferId)) throw { kind: 'validation', statusCode: null };
    const slot = { cancelled: false };
    transfers.set(transferId, slot);
    const id = channel.slice(channel.indexOf(':') + 1);
    const total = atob(MOCK_IMAGE_PNG).length;
    try {
      for (let i = 1; i <= controls.delivery.chunks; i++) {
        await sleep(controls.delivery.chunkDelayMs);
        if (slot.cancelled) throw { kind: 'cancelled', statusCode: null };
        if (controls.delivery.fail && i === controls.delivery.chunks) throw controls.delivery.fail;
        registry.emit(
          id,
          JSON.stringify(event(Math.floor((total * i) / controls.delivery.chunks), total, 'downloading')),
        );
      }
      return total;
    } finally {
      transfers.delete(transferId);
    }
  }
  let cancelFlag: { set: boolean } | null = null;

  const index = (feature: string) => (state.history[folderOf(feature)] ??= []);
  const imageKey = (feature: string, fileName: string) => `${folderOf(feature)}/${fileName}`;
  // The mock keeps one history for every folder: all of it comes along.
  const dirChange = (dir: string): HistoryDirChange => ({
    dir,
    copied: Object.keys(state.history)
      .filter((folder) => state.history[folder].length > 0)
      .sort(),
    kept: [],
    images: Object.keys(state.images).length,
  });
  const newestFirst = (list: HistoryEntry[]) => list.sort((a, b) => b.tsMs - a.tsMs);

  async function generate(request: GenerateRequest): Promise<GenerateResult> {
    controls.requests.push(request);
    const started = performance.now();
    const flag = { set: false };
    cancelFlag = flag;
    const result = (over: Partial<GenerateResult>): GenerateResult => ({
      ok: false,
      cancelled: false,
      images: [],
      finishReason: null,
      usage: null,
      modelVersion: null,
      responseId: null,
      error: null,
      statusCode: null,
      elapsedMs: Math.floor(performance.now() - started),
      ...over,
    });
    for (let waited = 0; waited < controls.generate.delayMs; waited += 50) {
      if (flag.set) return result({ cancelled: true, error: '已取消等待（若服务端已开始生成，本次可能仍会计费）' });
      await sleep(50);
    }
    if (cancelFlag === flag) cancelFlag = null;
    if (controls.generate.mode === 'reject') throw controls.generate.error;
    if (controls.generate.mode === 'fail')
      return result({ error: controls.generate.error, statusCode: controls.generate.statusCode });
    return result({
      ok: true,
      statusCode: 200,
      finishReason: 'STOP',
      modelVersion: request.model.trim(),
      responseId: 'mock',
      usage: { totalTokenCount: 1290 },
      images: Array.from({ length: controls.generate.images }, () => ({
        mimeType: 'image/png',
        base64: MOCK_IMAGE_PNG,
      })),
    });
  }

  function save(r: SaveHistoryRequest): null {
    if (!r.imageBase64.trim()) throw '原图内容为空，未保存历史记录';
    const feature = r.feature ?? 'replace';
    const fileName = `${r.id}.${extFor(r.mimeType)}`;
    if (!isPlain(fileName)) throw `非法的图片文件名：${fileName}`;
    const list = index(feature);
    if (r.preserveExisting && list.some((e) => e.id === r.id)) return null;
    const old = list.find((e) => e.id === r.id);
    state.images[imageKey(feature, fileName)] = r.imageBase64;
    const entry: HistoryEntry = {
      id: r.id,
      tsMs: old?.tsMs ?? Date.now(),
      prompt: r.prompt,
      model: r.model,
      aspectRatio: r.aspectRatio ?? 'auto',
      imageSize: r.imageSize ?? '1K',
      seed: r.seed ?? null,
      mimeType: r.mimeType,
      fileName,
      refCount: r.refCount,
      feature,
      sessionId: r.sessionId ?? null,
      jobLabel: r.jobLabel ?? null,
      usage: r.usage ?? null,
      thumbBase64: r.thumbBase64,
      elapsedMs: r.elapsedMs ?? null,
      inputThumbs: r.inputThumbs ?? null,
    };
    state.history[folderOf(feature)] = newestFirst([...list.filter((e) => e.id !== r.id), entry]);
    persist();
    return null;
  }

  const handlers: Handlers = {
    generate_image: (a) => generate(a.request),
    cancel_generation: () => {
      if (cancelFlag) cancelFlag.set = true;
      return null;
    },
    apply_window_glass: () => ({
      applied: false,
      build: 0,
      transparency: null,
      tint: '',
      reason: 'needs Windows 11 (build >= 22000), this is 0',
    }),
    show_main_window: () => null,
    settings_load: () => {
      const { apiKey: _drop, ...rest } = state.settings;
      return { ...rest, defaultHistoryDir: DEFAULT_HISTORY_DIR };
    },
    settings_save_prefs: ({ prefs }) => {
      state.settings = { ...defaults().settings, ...prefs, historyDir: state.settings.historyDir };
      delete (state.settings as Record<string, unknown>).apiKey;
      persist();
      return null;
    },
    choose_history_dir: () => {
      if (controls.chosenDir === null) return null;
      state.settings.historyDir = controls.chosenDir;
      persist();
      return dirChange(controls.chosenDir);
    },
    reset_history_dir: () => {
      state.settings.historyDir = null;
      persist();
      return dirChange(DEFAULT_HISTORY_DIR);
    },
    history_recent: (a) =>
      newestFirst(Object.values(state.history).flat()).slice(0, Math.min(Math.max(a.limit, 1), 48)),
    history_load: (a) => state.history[folderOf(a.feature)] ?? [],
    history_read_image: (a) => {
      const base64 = isPlain(a.fileName) ? state.images[imageKey(a.feature, a.fileName)] : undefined;
      if (base64 === undefined) throw '读取图片失败: No such file or directory (os error 2)';
      return { mimeType: a.fileName.toLowerCase().endsWith('.jpg') ? 'image/jpeg' : 'image/png', base64 };
    },
    history_save: (a) => save(a.request),
    history_delete: (a) => {
      const key = folderOf(a.feature);
      state.history[key] = (state.history[key] ?? []).filter((e) => e.id !== a.request.id);
      if (isPlain(a.request.fileName)) delete state.images[imageKey(a.feature, a.request.fileName)];
      persist();
      return null;
    },
    history_move: (a) => {
      const { id, from, to } = a.request;
      if (folderOf(from) === folderOf(to)) return null;
      const entry = index(from).find((e) => e.id === id);
      if (!entry) return null;
      const image = state.images[imageKey(from, entry.fileName)];
      if (image !== undefined) state.images[imageKey(to, entry.fileName)] = image;
      delete state.images[imageKey(from, entry.fileName)];
      state.history[folderOf(to)] = newestFirst([...index(to).filter((e) => e.id !== id), { ...entry, feature: to }]);
      state.history[folderOf(from)] = index(from).filter((e) => e.id !== id);
      persist();
      return null;
    },
    history_batch_download: (a) =>
      controls.chosenDir === null ? null : `${controls.chosenDir}（${a.items.length} 张）`,
    // As the native side does: the suggested name is a stem; trailing dots go and the type's extension is added.
    save_image: (a) =>
      controls.chosenDir === null
        ? null
        : `${controls.chosenDir}/${a.suggestedName.replace(/\.+$/u, '').trim()}.${extFor(a.mimeType)}`,
    pick_image_files: () => controls.pickFiles,
    read_image_file: (a) => {
      const file = controls.files[a.path];
      if (!file) throw `读取文件失败: ${a.path}`;
      return file;
    },
    download_saved_image: async (a) => {
      const total = await transfer(a.request.transferId, a.onProgress, (receivedBytes, totalBytes, stage) => ({
        attempt: 1,
        receivedBytes,
        totalBytes,
        stage,
      }));
      return {
        base64: MOCK_IMAGE_PNG,
        mimeType: a.request.mimeType,
        byteLength: total,
        sha256: '0'.repeat(64),
        attempt: 1,
        elapsedMs: 500,
      };
    },
    read_direct_result_bytes: async (a) => {
      const started = performance.now();
      await transfer(a.request.transferId, a.onProgress, (receivedBytes, totalBytes, stage) => ({
        stage,
        receivedBytes,
        totalBytes,
        elapsedMs: Math.floor(performance.now() - started),
      }));
      const image = Uint8Array.from(atob(MOCK_IMAGE_PNG), (c) => c.charCodeAt(0));
      const meta = new TextEncoder().encode(
        JSON.stringify({
          status: 200,
          requestId: a.request.requestId,
          json: null,
          mimeType: 'image/png',
          byteLength: image.length,
        }),
      );
      const out = new Uint8Array(8 + meta.length + image.length);
      out.set(new TextEncoder().encode('QLR1'));
      new DataView(out.buffer).setUint32(4, meta.length, true);
      out.set(meta, 8);
      out.set(image, 8 + meta.length);
      return out.buffer as ArrayBuffer;
    },
    cancel_saved_image_download: (a) => {
      const slot = transfers.get(a.transferId);
      if (slot) slot.cancelled = true;
      return null;
    },
    ...localToolHandlers(controls),
    ...disk.handlers,
  };
  // The shell's own window operations, which are not rows of the table.
  const builtins: Record<string, () => unknown> = {
    'plugin:window|minimize': () => null,
    'plugin:window|toggle_maximize': () => null,
    'plugin:window|close': () => null,
    'plugin:window|start_dragging': () => null,
    'plugin:window|is_maximized': () => false,
  };

  async function call(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
    controls.calls.push(name);
    await sleep(0);
    const failure = controls.failNext[name];
    if (failure !== undefined) {
      delete controls.failNext[name];
      throw failure;
    }
    const handler = (handlers as Record<string, ((args: unknown) => unknown) | undefined>)[name] ?? builtins[name];
    if (!handler) throw `Command ${name} not found`;
    // Arguments cross a JSON boundary in the real program; do the same here.
    return handler(JSON.parse(JSON.stringify(args)));
  }

  return {
    controls,
    invoke: <T>(name: string, args?: Record<string, unknown>) => call(name, args) as Promise<T>,
    invokeBytes: async (name, args) => (await call(name, args)) as ArrayBuffer,
    channel: (onMessage) => registry.open(onMessage),
  };
}

const isImageName = (name: string) => /\.(jpe?g|png|webp|bmp|gif)$/i.test(name) && name.lastIndexOf('.') > 0;
const baseName = (path: string) => path.slice(path.lastIndexOf('/') + 1);
const sanitizeName = (name: string) =>
  name
    .replace(/[<>:"/\\|?*\u0000-\u001f]/gu, '_')
    .trim()
    .replace(/\.+$/u, '') || 'image';
const natural = (a: string, b: string) =>
  a.localeCompare(b, 'en', { numeric: true, sensitivity: 'base' }) || (a < b ? -1 : a > b ? 1 : 0);

const MATTING_ENGINES = [
  {
    id: 'rembg',
    name: 'RemBG 通用抠图',
    command: 'rembg/rembg',
    args: ['-i', '{input}', '-o', '{output}', '-m', '{model}', '--provider', '{provider}'],
    models: [
      { id: 'u2net', name: 'U²-Net 通用', files: ['u2net.onnx'], diskDir: null },
      { id: 'isnet-anime', name: 'ISNet 动漫', files: ['isnet-anime.onnx'], diskDir: null },
    ],
    notes: '适合商品和人像',
  },
  {
    id: 'birefnet',
    name: 'BiRefNet 精细',
    command: 'birefnet/run',
    args: ['{input}', '{output}'],
    models: [],
    notes: '',
  },
];

function localToolHandlers(controls: MockControls): Handlers {
  let upscaleRun: { cancelled: boolean } | null = null;
  return {
    matting_engines: () => (controls.matting.runtime ? MATTING_ENGINES : []),
    matting_model_status: () =>
      controls.matting.runtime
        ? MATTING_ENGINES.flatMap((e) =>
            e.models.map((m) => {
              const missing = m.files.filter((f) => controls.matting.missing.includes(f));
              return {
                id: m.id,
                name: m.name,
                installed: missing.length === 0,
                bytes: missing.length ? 0 : 176_000_000,
                missing,
                dir: `/opt/quillaro-studio/matting-runtime/${e.id}`,
              };
            }),
          )
        : [],
    matting_image: async (a) => {
      controls.matting.requests.push(a.request);
      if (!controls.matting.runtime) throw '未找到抠图运行组件（matting-runtime），请按 docs/本地抠图-引擎说明.md 放置';
      const engine = MATTING_ENGINES.find((e) => e.id === a.request.engineId);
      if (!engine) throw `没有名为 ${a.request.engineId} 的抠图引擎`;
      if (!a.request.input?.trim() && !a.request.inputBase64) throw '没有输入图片';
      await sleep(controls.matting.delayMs);
      if (controls.matting.fail) throw controls.matting.fail;
      return {
        mimeType: 'image/png',
        base64: MOCK_IMAGE_PNG,
        engine: engine.name,
        model: a.request.model ?? engine.models[0]?.id ?? '',
        elapsedMs: controls.matting.delayMs,
      };
    },
    upscale_image: async (a) => {
      controls.upscale.requests.push(a.request);
      if (!controls.upscale.runtime) throw '未找到超分运行组件（upscale-runtime），请重装本版本';
      const model =
        a.request.model?.trim() === 'realesrgan-x4plus-anime' ? 'realesrgan-x4plus-anime' : 'realesrgan-x4plus';
      const models = '/opt/quillaro-studio/upscale-runtime/models';
      if (controls.upscale.missingModels.includes(model))
        throw `缺少超分模型文件（${models}/${model}.param / ${models}/${model}.bin）：若使用的是动漫模型，请确认已随本版本安装；也可切换回「写实 / 照片」模型重试`;
      const started = performance.now();
      if (upscaleRun) upscaleRun.cancelled = true;
      const run = { cancelled: false };
      upscaleRun = run;
      const result = (over: Partial<UpscaleResult>): UpscaleResult => ({
        ok: false,
        cancelled: false,
        mimeType: 'image/png',
        base64: '',
        elapsedMs: Math.floor(performance.now() - started),
        error: null,
        ...over,
      });
      for (let waited = 0; waited < controls.upscale.delayMs; waited += 50) {
        if (run.cancelled) return result({ cancelled: true, error: '已取消本地超分' });
        await sleep(50);
      }
      if (upscaleRun === run) upscaleRun = null;
      return result({ ok: true, base64: MOCK_IMAGE_PNG });
    },
    cancel_upscale: () => {
      if (upscaleRun) upscaleRun.cancelled = true;
      upscaleRun = null;
      return null;
    },
    start_image_drag: (a) => {
      if (!a.path?.trim() && a.base64 === undefined) throw '缺少图片数据（既没有路径也没有 base64）';
      controls.drags.push({ fileName: a.fileName, path: a.path, base64: a.base64 });
      return null;
    },
  };
}

/** The file commands over an in-memory disk: `files` holds the files, `dirs` the empty folders. */
function createMockDisk(controls: MockControls) {
  const isDir = (path: string) =>
    controls.dirs.some((d) => d === path || d.startsWith(`${path}/`)) ||
    Object.keys(controls.files).some((f) => f.startsWith(`${path}/`));
  const children = (path: string) => {
    const names = new Set<string>();
    for (const p of [...controls.dirs, ...Object.keys(controls.files)])
      if (p.startsWith(`${path}/`)) names.add(p.slice(path.length + 1).split('/')[0]);
    return [...names].sort(natural).map((n) => `${path}/${n}`);
  };
  const subfolders = (path: string) => children(path).filter(isDir);
  const images = (path: string) => children(path).filter((p) => controls.files[p] && isImageName(baseName(p)));
  const write = (command: string, path: string, mimeType: string, base64: string) => {
    try {
      atob(base64);
    } catch {
      throw 'base64 解码失败: Invalid symbol';
    }
    controls.files[path] = { name: baseName(path), mimeType, base64 };
    controls.written.push({ command, path, base64 });
  };
  const TABLES = {
    tryon: {
      shared: ['_全部物品的共用模特', '_全部商品的共用模特', '_共用模特', '共用模特', '_共用', '_全部物品的共用'],
      item: ['物品照片', '物品', '物品图', '商品照片', '商品', '商品图'],
      model: ['模特照片', '模特', '模特图'],
      labels: ['物品照片', '模特照片', '共用模特'],
      template: 'QuillaroStudio-批量试穿示例',
      none: '这个文件夹里没有找到可处理的物品（每件物品放一个子文件夹）',
    },
    design4view: {
      shared: [
        '_全部物品的共用参考视角',
        '_全部商品的共用参考视角',
        '_共用参考视角',
        '共用参考视角',
        '_全部物品的共用参考',
        '_全部商品的共用参考',
      ],
      item: ['主图', '物品主图', '商品主图', '物品照片', '商品照片', '物品', '商品', '外观图'],
      model: ['参考视角', '参考图', '视角图', '参考'],
      labels: ['主图', '参考视角', '共用参考视角'],
      template: 'QuillaroStudio-批量视角仿绘示例',
      none: '这个文件夹里没有找到可处理的物品（每件物品放一个子文件夹，里面放「主图」）',
    },
  };
  const tablesFor = (mode: unknown) => (mode === 'design4view' ? TABLES.design4view : TABLES.tryon);
  const inList = (name: string, list: string[]) =>
    list.some((l) => l.toLowerCase() === name.toLowerCase() && l.length === name.length);

  function scan(root: string, mode: unknown) {
    const t = tablesFor(mode);
    const view = mode === 'design4view';
    if (!isDir(root)) throw '请选择一个文件夹';
    let shared: string[] = [];
    const itemDirs: string[] = [];
    const notes: string[] = [];
    for (const f of subfolders(root)) {
      const n = baseName(f);
      if (n.startsWith('.')) continue;
      if (inList(n, t.shared)) {
        shared = images(f);
        if (!shared.length) shared = subfolders(f).flatMap(images);
      } else if (!inList(n, t.item) && !inList(n, t.model)) itemDirs.push(f);
    }
    if (subfolders(root).some((f) => inList(baseName(f), t.item) || inList(baseName(f), t.model))) {
      itemDirs.unshift(root);
      notes.push(`这个文件夹本身就带「${t.labels[0]} / ${t.labels[1]}」子文件夹，已按「只有一件物品」处理`);
    }
    if (!itemDirs.length) throw t.none;
    const skus = [];
    for (const dir of itemDirs) {
      const name = baseName(dir);
      let own: string[] = [];
      const models: string[] = [];
      const subs = subfolders(dir);
      for (const s of subs) {
        if (inList(baseName(s), t.item)) own.push(...images(s));
        else if (inList(baseName(s), t.model)) models.push(...images(s));
      }
      if (!subs.length || (!own.length && !models.length)) {
        own = images(dir);
        if (!own.length) {
          notes.push(`「${name}」里没找到照片，已跳过`);
          continue;
        }
        notes.push(`「${name}」里面没有再分文件夹，已经把它下面的照片都当作${t.labels[0]}`);
      } else if (!own.length) {
        notes.push(`「${name}」缺少${t.labels[0]}`);
      }
      if (own.length && !models.length && !shared.length)
        notes.push(`「${name}」没有${t.labels[1]}，整批的共用${t.labels[1]}也是空的，这件出不了图`);
      skus.push({
        name,
        dir,
        itemFiles: view ? [] : own,
        modelFiles: view ? [] : models,
        mainFiles: view ? own : [],
        refFiles: view ? models : [],
      });
    }
    if (!skus.length) throw t.none;
    if (shared.length) notes.push(`${t.labels[2]} ${shared.length} 张，会给「没有单独指定」的物品使用`);
    return { root, sharedModelFiles: shared, skus, notes, sharedRefFiles: [] };
  }

  function writeBatchFiles(dir: string, files: { fileName: string; mimeType: string; imageBase64: string }[]) {
    files.forEach((f, i) => {
      const dot = f.fileName.lastIndexOf('.');
      const stem = sanitizeName(dot >= 0 ? f.fileName.slice(0, dot) : f.fileName);
      let path = `${dir}/${stem}.${extFor(f.mimeType)}`;
      if (controls.files[path] || isDir(path)) path = `${dir}/${stem}-${i + 1}.${extFor(f.mimeType)}`;
      write('batch_materialize', path, f.mimeType, f.imageBase64);
    });
    return files.length;
  }

  const handlers: Handlers = {
    pick_image_dir: () => controls.chosenDir,
    list_image_files: (a) => {
      if (!isDir(a.dir)) throw '请选择一个文件夹';
      const found = Object.keys(controls.files)
        .filter((p) => p.startsWith(`${a.dir}/`) && isImageName(baseName(p)) && !p.slice(a.dir.length).includes('/.'))
        .sort(natural);
      if (!found.length) throw '这个文件夹里没有找到图片';
      return found;
    },
    image_file_meta: (a) => {
      const file = controls.files[a.path];
      if (!file) throw `读取文件失败: ${a.path}`;
      return { name: file.name, width: 160, height: 120, bytes: Math.floor((file.base64.length * 3) / 4) };
    },
    export_images: (a) => {
      if (!a.items.length) throw '没有要导出的图片';
      if (controls.chosenDir === null) return null;
      const dir = `${controls.chosenDir}/${sanitizeName(a.folderName)}`;
      for (const item of a.items)
        write(
          'export_images',
          `${dir}/${sanitizeName(item.fileName)}.${extFor(item.mimeType)}`,
          item.mimeType,
          item.imageBase64,
        );
      return `${dir}（${a.items.length} 张）`;
    },
    save_photo_metadata_copy: (a) => {
      const bytes = atob(a.imageBase64);
      if (!bytes.startsWith('\xff\xd8\xff')) throw '只允许保存有效JPEG副本';
      if (!isDir(a.directory)) throw '导出目录不存在，请重新选择';
      const stem =
        a.suggestedName
          .replace(/[<>:"/\\|?*\u0000-\u001f\u007f-\u009f]/gu, '')
          .slice(0, 96)
          .replace(/^[ .]+|[ .]+$/gu, '') || '图片-拍摄信息';
      for (let i = 0; i < 1000; i++) {
        const path = `${a.directory}/${stem}${i ? `-${i}` : ''}.jpg`;
        if (controls.files[path]) continue;
        write('save_photo_metadata_copy', path, 'image/jpeg', a.imageBase64);
        return path;
      }
      throw '重名文件过多，请选择其他目录';
    },
    save_photo_metadata_as: (a) => {
      if (!atob(a.imageBase64).startsWith('\xff\xd8\xff')) throw '只允许保存有效JPEG副本';
      if (controls.savePath === null) return null;
      const path = `${controls.savePath}.jpg`;
      if (controls.files[path]) throw '该文件已存在。为保护原图不会覆盖，请选择新的文件名。';
      write('save_photo_metadata_as', path, 'image/jpeg', a.imageBase64);
      return path;
    },
    canvas_save_document: (a) => {
      if (a.document.length > 94_371_840) throw '画布工程超过90MB';
      let doc: { version?: unknown; nodes?: unknown };
      try {
        doc = JSON.parse(a.document);
      } catch {
        throw '画布工程格式无效';
      }
      if (!doc || doc.version !== 1 || !Array.isArray(doc.nodes) || doc.nodes.length > 80)
        throw '画布工程版本或对象数量无效';
      if (controls.savePath === null) return null;
      const path = `${controls.savePath}.kestravcanvas`;
      if (controls.written.some((w) => w.path === path)) throw '文件已存在，请换一个名称，原工程未覆盖。';
      controls.written.push({
        command: 'canvas_save_document',
        path,
        base64: btoa(unescape(encodeURIComponent(a.document))),
      });
      return path;
    },
    batch_scan: (a) => scan(a.root, a.mode),
    batch_create_template: (a) => {
      const t = tablesFor(a.mode);
      const view = a.mode === 'design4view';
      const base = `${a.root}/${t.template}`;
      for (const d of [
        t.shared[0],
        `物品A-示例/${view ? '主图' : '物品照片'}`,
        `物品A-示例/${view ? '参考视角' : '模特照片'}`,
        `物品B-示例/${view ? '主图' : '物品照片'}`,
      ])
        controls.dirs.push(`${base}/${d}`);
      controls.files[`${base}/使用说明.txt`] = { name: '使用说明.txt', mimeType: 'text/plain', base64: '' };
      return base;
    },
    batch_pick_folder: () => controls.chosenDir,
    batch_open_dir: (a) => {
      if (!isDir(a.path) && !controls.files[a.path])
        throw '这个文件夹还不存在（先跑一批，或者点「更换」选一个已有的文件夹）';
      return null;
    },
    batch_materialize: (a) => {
      if (!a.groups.length) throw '还没有要处理的物品图';
      const t = tablesFor(a.mode);
      const base = `${a.root}/${sanitizeName(a.folder)}`;
      let total = 0;
      for (const g of a.groups) {
        const dir = `${base}/${sanitizeName(g.name)}`;
        total += writeBatchFiles(`${dir}/${t.item[0]}`, g.product);
        total += writeBatchFiles(`${dir}/${t.model[0]}`, g.second);
      }
      total += writeBatchFiles(`${base}/${t.shared[0]}`, a.shared);
      if (!total) throw '没有可写入的图片';
      return base;
    },
    batch_save_output: (a) => {
      let stem = sanitizeName(a.fileName);
      const dot = stem.lastIndexOf('.');
      if (dot >= 0 && stem.length - dot <= 5) stem = stem.slice(0, dot);
      const path = `${a.dir}/${stem}.${extFor(a.mimeType)}`;
      write('batch_save_output', path, a.mimeType, a.imageBase64);
      return path;
    },
  };
  return { handlers };
}
