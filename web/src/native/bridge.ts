// The transport to native code. Every call is a POST to ipc://localhost/<name> with
// the JSON argument object; a channel argument travels as "__CHANNEL__:<id>" and the
// native side answers on it by calling window.__ipc.emit(id, payload).

export const CHANNEL_PREFIX = '__CHANNEL__:';

export interface Channel {
  /** the value to pass as the channel argument */
  readonly value: string;
  close(): void;
}

export interface Bridge {
  /** resolves with the JSON reply; rejects with the native error value (a text or an object) */
  invoke<T>(name: string, args?: Record<string, unknown>): Promise<T>;
  /** for the one command that answers raw bytes */
  invokeBytes(name: string, args?: Record<string, unknown>): Promise<ArrayBuffer>;
  channel(onMessage: (payload: unknown) => void): Channel;
}

let bridge: Bridge | null = null;

/** The bridge every wrapper of commands.ts calls through: the shell's, or the mock's on a development server. */
export function setBridge(b: Bridge): void {
  bridge = b;
}

export function currentBridge(): Bridge {
  if (!bridge) throw new Error('native bridge not set');
  return bridge;
}

/** Runs a call with a channel for its events, closed once the call settles. */
export async function withChannel<T, E>(
  onEvent: ((event: E) => void) | undefined,
  run: (channel: string) => Promise<T>,
): Promise<T> {
  const channel = currentBridge().channel((payload) =>
    onEvent?.((typeof payload === 'string' ? JSON.parse(payload) : payload) as E),
  );
  try {
    return await run(channel.value);
  } finally {
    channel.close();
  }
}

type Listener = (payload: unknown) => void;

/** Channel ids and their callbacks, shared by the real and the mock bridge. */
export class ChannelRegistry {
  private next = 1;
  private readonly listeners = new Map<number, Listener>();

  open(onMessage: Listener): Channel {
    const id = this.next++;
    this.listeners.set(id, onMessage);
    return { value: `${CHANNEL_PREFIX}${id}`, close: () => this.listeners.delete(id) };
  }

  /** Events for a closed or unknown channel are dropped, as the native side expects. */
  emit(id: number | string, payload: unknown): void {
    const listener = this.listeners.get(Number(id));
    if (!listener) return;
    try {
      listener(payload);
    } catch (err) {
      console.warn('channel listener failed', err);
    }
  }

  get size(): number {
    return this.listeners.size;
  }
}

export const IPC_ORIGIN = 'ipc://localhost';

async function decodeFailure(response: Response): Promise<unknown> {
  const text = await response.text();
  if (!text) return `本机命令失败（HTTP ${response.status}）`;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

/**
 * WebKit copies the whole body of a call on the window's main thread before the shell
 * sees it, about a millisecond per megabyte: a longer body travels in parts of at most
 * this many bytes, one request after the other, and the last part's answer is the call's.
 */
export const PART_BYTES = 4 * 1024 * 1024;
let nextPartedCall = 1;

async function post(fetchImpl: typeof fetch, name: string, args: Record<string, unknown>): Promise<Response> {
  const url = `${IPC_ORIGIN}/${name}`;
  // A plain-text or byte body keeps the call a simple cross-origin request (no
  // preflight); the native side reads the body as JSON whatever its declared type.
  const text = JSON.stringify(args);
  // UTF-8 takes at most three bytes for one UTF-16 unit: most bodies need no encoding here.
  if (text.length * 3 <= PART_BYTES) return fetchImpl(url, { method: 'POST', body: text });
  const bytes = new TextEncoder().encode(text);
  if (bytes.length <= PART_BYTES) return fetchImpl(url, { method: 'POST', body: text });
  const call = nextPartedCall++;
  const parts = Math.ceil(bytes.length / PART_BYTES);
  for (let part = 0; ; part++) {
    const body = bytes.subarray(part * PART_BYTES, (part + 1) * PART_BYTES);
    const response = await fetchImpl(`${url}?call=${call}&part=${part}&parts=${parts}`, { method: 'POST', body });
    if (part === parts - 1 || !response.ok) return response;
  }
}

/** The bridge over the shell's ipc scheme. */
export function createIpcBridge(
  fetchImpl: typeof fetch = (...a) => fetch(...a),
  registry = new ChannelRegistry(),
): Bridge & { registry: ChannelRegistry } {
  async function call(name: string, args: Record<string, unknown> = {}): Promise<Response> {
    let response: Response;
    try {
      response = await post(fetchImpl, name, args);
    } catch (err) {
      throw `无法连接本机服务：${err instanceof Error ? err.message : String(err)}`;
    }
    if (!response.ok) throw await decodeFailure(response);
    return response;
  }
  return {
    registry,
    async invoke<T>(name: string, args?: Record<string, unknown>): Promise<T> {
      const response = await call(name, args);
      const type = response.headers.get('Content-Type') ?? '';
      if (type.startsWith('application/octet-stream')) return (await response.arrayBuffer()) as T;
      const text = await response.text();
      return (text === '' ? null : JSON.parse(text)) as T;
    },
    async invokeBytes(name: string, args?: Record<string, unknown>): Promise<ArrayBuffer> {
      const response = await call(name, args);
      return response.arrayBuffer();
    },
    channel: (onMessage) => registry.open(onMessage),
  };
}

/** The text to show for a rejected call, whatever form the error value has. */
export function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  if (err && typeof err === 'object') return JSON.stringify(err);
  return String(err);
}
