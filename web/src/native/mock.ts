// A stand-in for the native side with the same commands, for a plain browser and
// for the page tests. State lives in localStorage so that a reload keeps it.
import { ChannelRegistry, type Bridge } from './bridge';
import type { GenerateRequest, GenerateResult, HistoryEntry, LoadedSettings, SaveHistoryRequest, SettingsPrefs } from './types';

export const MOCK_IMAGE_PNG = 'iVBORw0KGgoAAAANSUhEUgAAAKAAAAB4CAIAAAD6wG44AAAABGdBTUEAALGPC/xhBQAAACBjSFJNAAB6JgAAgIQAAPoAAACA6AAAdTAAAOpgAAA6mAAAF3CculE8AAAABmJLR0QA/wD/AP+gvaeTAAAAB3RJTUUH6gwfCDgp7b9NowAAAWlJREFUeNrt29EJhDAQQMEoKcL+e7EkfxOrEOExU8HB8jYGcsdzX4Ouufbx92/gQ3Pt8+/fwIfmHgZcpuA4BccpOE7Bca5JcVZ0nBUdp+A4BccpOE7Bca5JcVZ0nBUdp+A4BccpOE7BcQqOm3u4B5cpOM6A43xkxSk4TsFxCo5zTYpTcJwBx/nIilNwnILjFByn4DjPZuMUHOcMjjPgOCs6TsFxCo5zTYpTcJwzOM6A46zoOAXHKThOwXGezcYpOM4ZHKfgOAOOs6LjFBznmhSn4DhncJyC4ww4zoqOU3Cca1KcguOcwXEKjlNwnILjDDjOio7z78I4Bcc5g+MUHKfgOAOOs6LjXJPiFBznDI5TcJyC4xQcp+A4A47zbDZOwXE+suIUHKfgOAXHGXCca1KcguN8ZMUpOE7BcQqOU3CcguM8m42zouOs6DgFxyk4TsFxCo5zTYqzouOs6DgFxyk4TsFxCo5TcNwLQmC9kRePSh4AAAAldEVYdGRhdGU6Y3JlYXRlADIwMjYtMTItMzFUMDg6NTY6NDErMDA6MDCWO8H2AAAAJXRFWHRkYXRlOm1vZGlmeQAyMDI2LTEyLTMxVDA4OjU2OjQxKzAwOjAw52Z5SgAAAABJRU5ErkJggg==';
export const MOCK_REFERENCE_PNG = 'iVBORw0KGgoAAAANSUhEUgAAAHgAAABaCAIAAAD8YgW4AAAABGdBTUEAALGPC/xhBQAAACBjSFJNAAB6JgAAgIQAAPoAAACA6AAAdTAAAOpgAAA6mAAAF3CculE8AAAABmJLR0QA/wD/AP+gvaeTAAAAB3RJTUUH6gwfCDgp7b9NowAAARlJREFUeNrt3dEJg0AURcHs8iqxMLtNW5oqcvxwpgKRy4FdDFnH9/zwf7Ou9fQzvMLsez/9DK8wy4tOzJaOhEVHNDpi0RGNjlh0RKMjs27pKMy+LLqg0RGNjmh0RKMjGh2ZLR0Ji45odMSiIxodseiIRkecDCPuOiIaHdHoiEZHNDoySzoSFh3R6IhFRzQ64vYu4mQY0eiIRkc0OqLREY2O+OVsxKIjGh2x6IhGRyw6otERJ8OIu46IRkc0OqLREY2OaHTEdx0Ri45odMSiIxod8cV/xMkwotERjY5odESjI27vIhYd0eiIRUc0OmLREY2OOBlG3HVENDqi0RGNjmh0RKMj/lkoYtERjY5YdESjIxYd0eiIFx35AVVVXFo4myUNAAAAJXRFWHRkYXRlOmNyZWF0ZQAyMDI2LTEyLTMxVDA4OjU2OjQxKzAwOjAwljvB9gAAACV0RVh0ZGF0ZTptb2RpZnkAMjAyNi0xMi0zMVQwODo1Njo0MSswMDowMOdmeUoAAAAASUVORK5CYII=';

export interface MockControls {
  /** how generate_image answers: an image, a failure in the result, or a rejected call */
  generate: { mode: 'ok' | 'fail' | 'reject'; delayMs: number; error: string; images: number };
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
}

interface Stored {
  settings: Omit<LoadedSettings, 'defaultHistoryDir'> & { apiKey?: unknown };
  history: Record<string, HistoryEntry[]>;
  images: Record<string, string>;
}

const DEFAULT_HISTORY_DIR = '/opt/quillaro-studio/history';
const STORAGE_KEY = 'quillaro.mock';

function defaults(): Stored {
  return {
    settings: {
      baseUrl: 'https://gateway.example.com', model: 'gemini-3.1-flash-image-preview', aspectRatio: '1:1',
      imageSize: '2K', refQuality: 'standard', theme: 'system', customMaxEdge: null, customJpegQ: null,
      customKeepAlpha: null, historyDir: null,
    },
    history: {},
    images: {},
  };
}

const folderOf = (feature: string) => feature.replace(/[^A-Za-z0-9-]/gu, '_') || 'misc';
const isPlain = (n: string) => n !== '' && n !== '.' && n !== '..' && !/[/\\:]/.test(n);
const extFor = (mime: string) => ({ 'image/jpeg': 'jpg', 'image/webp': 'webp' } as Record<string, string>)[mime] ?? 'png';
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export function createMockBridge(storage: Storage | null = typeof localStorage === 'undefined' ? null : localStorage): Bridge & { controls: MockControls } {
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
    generate: { mode: 'ok', delayMs: 300, error: '模拟的生成失败', images: 1 },
    pickFiles: ['/home/user/图片/参考图.png'],
    files: { '/home/user/图片/参考图.png': { name: '参考图.png', mimeType: 'image/png', base64: MOCK_REFERENCE_PNG } },
    chosenDir: '/home/user/我的历史',
    requests: [],
    calls: [],
    failNext: {},
    delivery: { fail: null, chunks: 4, chunkDelayMs: 120 },
  };
  const transfers = new Map<string, { cancelled: boolean }>();

  /** Streams the mock image in chunks over the progress channel, as the native side does. */
  async function transfer(transferId: string, channel: string, event: (received: number, total: number, stage: string) => unknown) {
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
        registry.emit(id, JSON.stringify(event(Math.floor((total * i) / controls.delivery.chunks), total, 'downloading')));
      }
      return total;
    } finally {
      transfers.delete(transferId);
    }
  }
  let cancelFlag: { set: boolean } | null = null;

  const index = (feature: string) => (state.history[folderOf(feature)] ??= []);
  const imageKey = (feature: string, fileName: string) => `${folderOf(feature)}/${fileName}`;
  const newestFirst = (list: HistoryEntry[]) => list.sort((a, b) => b.tsMs - a.tsMs);

  async function generate(request: GenerateRequest): Promise<GenerateResult> {
    controls.requests.push(request);
    const started = performance.now();
    const flag = { set: false };
    cancelFlag = flag;
    const result = (over: Partial<GenerateResult>): GenerateResult => ({
      ok: false, cancelled: false, images: [], finishReason: null, usage: null, modelVersion: null,
      responseId: null, error: null, statusCode: null, elapsedMs: Math.floor(performance.now() - started), ...over,
    });
    for (let waited = 0; waited < controls.generate.delayMs; waited += 50) {
      if (flag.set) return result({ cancelled: true, error: '已取消等待（若服务端已开始生成，本次可能仍会计费）' });
      await sleep(50);
    }
    if (cancelFlag === flag) cancelFlag = null;
    if (controls.generate.mode === 'reject') throw controls.generate.error;
    if (controls.generate.mode === 'fail') return result({ error: controls.generate.error, statusCode: 400 });
    return result({
      ok: true, statusCode: 200, finishReason: 'STOP', modelVersion: request.model.trim(), responseId: 'mock',
      usage: { totalTokenCount: 1290 },
      images: Array.from({ length: controls.generate.images }, () => ({ mimeType: 'image/png', base64: MOCK_IMAGE_PNG })),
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
      id: r.id, tsMs: old?.tsMs ?? Date.now(), prompt: r.prompt, model: r.model, aspectRatio: r.aspectRatio ?? 'auto',
      imageSize: r.imageSize ?? '1K', seed: r.seed ?? null, mimeType: r.mimeType, fileName, refCount: r.refCount,
      feature, sessionId: r.sessionId ?? null, jobLabel: r.jobLabel ?? null, usage: r.usage ?? null,
      thumbBase64: r.thumbBase64, elapsedMs: r.elapsedMs ?? null, inputThumbs: r.inputThumbs ?? null,
    };
    state.history[folderOf(feature)] = newestFirst([...list.filter((e) => e.id !== r.id), entry]);
    persist();
    return null;
  }

  type Handler = (args: Record<string, any>) => unknown;
  const handlers: Record<string, Handler> = {
    generate_image: (a) => generate(a.request),
    cancel_generation: () => {
      if (cancelFlag) cancelFlag.set = true;
      return null;
    },
    apply_window_glass: () => ({
      applied: false, build: 0, transparency: null, tint: '', reason: 'needs Windows 11 (build >= 22000), this is 0',
    }),
    show_main_window: () => null,
    settings_load: () => {
      const { apiKey: _drop, ...rest } = state.settings;
      return { ...rest, defaultHistoryDir: DEFAULT_HISTORY_DIR };
    },
    settings_save_prefs: (a) => {
      const prefs = a.prefs as SettingsPrefs;
      state.settings = { ...defaults().settings, ...prefs, historyDir: state.settings.historyDir };
      delete (state.settings as Record<string, unknown>).apiKey;
      persist();
      return null;
    },
    choose_history_dir: () => {
      if (controls.chosenDir === null) return null;
      state.settings.historyDir = controls.chosenDir;
      persist();
      return controls.chosenDir;
    },
    reset_history_dir: () => {
      state.settings.historyDir = null;
      persist();
      return DEFAULT_HISTORY_DIR;
    },
    history_recent: (a) => newestFirst(Object.values(state.history).flat()).slice(0, Math.min(Math.max(a.limit, 1), 48)),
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
    history_batch_download: (a) => (controls.chosenDir === null ? null : `${controls.chosenDir}（${a.items.length} 张）`),
    save_image: (a) => (controls.chosenDir === null ? null : `${controls.chosenDir}/${a.suggestedName}`),
    pick_image_files: () => controls.pickFiles,
    read_image_file: (a) => {
      const file = controls.files[a.path];
      if (!file) throw `读取文件失败: ${a.path}`;
      return file;
    },
    download_saved_image: async (a) => {
      const total = await transfer(a.request.transferId, a.onProgress, (receivedBytes, totalBytes, stage) => ({ attempt: 1, receivedBytes, totalBytes, stage }));
      return { base64: MOCK_IMAGE_PNG, mimeType: a.request.mimeType, byteLength: total, sha256: '0'.repeat(64), attempt: 1, elapsedMs: 500 };
    },
    read_direct_result_bytes: async (a) => {
      const started = performance.now();
      await transfer(a.request.transferId, a.onProgress, (receivedBytes, totalBytes, stage) => ({ stage, receivedBytes, totalBytes, elapsedMs: Math.floor(performance.now() - started) }));
      const image = Uint8Array.from(atob(MOCK_IMAGE_PNG), (c) => c.charCodeAt(0));
      const meta = new TextEncoder().encode(JSON.stringify({ status: 200, requestId: a.request.requestId, json: null, mimeType: 'image/png', byteLength: image.length }));
      const out = new Uint8Array(8 + meta.length + image.length);
      out.set(new TextEncoder().encode('QLR1'));
      new DataView(out.buffer).setUint32(4, meta.length, true);
      out.set(meta, 8);
      out.set(image, 8 + meta.length);
      return out.buffer;
    },
    cancel_saved_image_download: (a) => {
      const slot = transfers.get(a.transferId);
      if (slot) slot.cancelled = true;
      return null;
    },
    'plugin:window|minimize': () => null,
    'plugin:window|toggle_maximize': () => null,
    'plugin:window|close': () => null,
    'plugin:window|start_dragging': () => null,
    'plugin:window|is_maximized': () => false,
    'plugin:opener|open_url': () => null,
  };

  async function call(name: string, args: Record<string, unknown> = {}): Promise<unknown> {
    controls.calls.push(name);
    await sleep(0);
    const failure = controls.failNext[name];
    if (failure !== undefined) {
      delete controls.failNext[name];
      throw failure;
    }
    const handler = handlers[name];
    if (!handler) throw `Command ${name} not found`;
    // Arguments cross a JSON boundary in the real program; do the same here.
    return handler(JSON.parse(JSON.stringify(args)));
  }

  return {
    controls,
    invoke: <T,>(name: string, args?: Record<string, unknown>) => call(name, args) as Promise<T>,
    invokeBytes: async (name, args) => (await call(name, args)) as ArrayBuffer,
    channel: (onMessage) => registry.open(onMessage),
  };
}
