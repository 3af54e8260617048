import { describe, expect, it } from 'vitest';
import { ChannelRegistry, createIpcBridge, PART_BYTES, setBridge } from './bridge';
import { native } from './commands';
import { windowControls } from './window';

interface Seen {
  url: string;
  method?: string;
  body: unknown;
}

function fakeFetch(reply: (seen: Seen) => Response) {
  const seen: Seen[] = [];
  const impl = (async (url: string, init?: RequestInit) => {
    const s = { url, method: init?.method, body: JSON.parse(String(init?.body)) };
    seen.push(s);
    return reply(s);
  }) as unknown as typeof fetch;
  return { impl, seen };
}

const json = (value: unknown, status = 200) =>
  new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });

describe('ipc bridge', () => {
  it('posts the argument object to the command URL and resolves with the JSON reply', async () => {
    const { impl, seen } = fakeFetch(() => json({ applied: false }));
    setBridge(createIpcBridge(impl));
    expect(await native.applyWindowGlass({ enable: true, dark: false })).toEqual({ applied: false });
    expect(seen).toEqual([
      { url: 'ipc://localhost/apply_window_glass', method: 'POST', body: { enable: true, dark: false } },
    ]);
  });

  it('sends built-in window operations the same way', async () => {
    const { impl, seen } = fakeFetch(() => json(null));
    setBridge(createIpcBridge(impl));
    await windowControls.startDragging();
    expect(seen[0].url).toBe('ipc://localhost/plugin:window|start_dragging');
  });

  it.each([
    ['a text error', new Response('"未找到该历史记录"', { status: 400 }), '未找到该历史记录'],
    ['a delivery error object', json({ kind: 'http', statusCode: 503 }, 500), { kind: 'http', statusCode: 503 }],
    ['a body that is not JSON', new Response('Command x not found', { status: 404 }), 'Command x not found'],
    ['an empty body', new Response('', { status: 500 }), '本机命令失败（HTTP 500）'],
  ])('rejects with %s', async (_name, response, expected) => {
    const { impl } = fakeFetch(() => response);
    setBridge(createIpcBridge(impl));
    await expect(native.historyMove({ request: { id: 'a', from: 'b', to: 'c' } })).rejects.toEqual(expected);
  });

  it('gives raw bytes for an octet-stream reply and closes the progress channel afterwards', async () => {
    const registry = new ChannelRegistry();
    const events: unknown[] = [];
    const { impl, seen } = fakeFetch((s) => {
      const channel = (s.body as { onProgress: string }).onProgress;
      expect(channel).toMatch(/^__CHANNEL__:\d+$/);
      registry.emit(channel.split(':')[1], { stage: 'first_byte' });
      registry.emit(channel.split(':')[1], JSON.stringify({ stage: 'validated' }));
      return new Response(new Uint8Array([81, 76, 82, 49]), {
        headers: { 'Content-Type': 'application/octet-stream' },
      });
    });
    setBridge(createIpcBridge(impl, registry));
    const request = { transferId: 't', requestId: 'r', url: 'u', token: 'x', anonKey: 'y', timeoutMs: 1000 };
    const bytes = await native.readDirectResultBytes({ request, onProgress: (e) => events.push(e.stage) });
    expect(new Uint8Array(bytes)).toEqual(new Uint8Array([81, 76, 82, 49]));
    expect(events).toEqual(['first_byte', 'validated']);
    expect((seen[0].body as { request: unknown }).request).toEqual(request);
    expect(registry.size).toBe(0);
  });

  it('closes the channel when the call fails, and drops late events', async () => {
    const registry = new ChannelRegistry();
    let id = '';
    const { impl } = fakeFetch((s) => {
      id = (s.body as { onProgress: string }).onProgress.split(':')[1];
      return json({ kind: 'cancelled', statusCode: null }, 400);
    });
    setBridge(createIpcBridge(impl, registry));
    const events: unknown[] = [];
    const req = {
      transferId: 't',
      requestId: 'r',
      ownerId: 'o',
      index: 0,
      mimeType: 'image/png',
      byteLength: 1,
      sha256: 'a'.repeat(64),
      urls: ['https://x'],
      timeoutMs: 1,
    };
    await expect(native.downloadSavedImage({ request: req, onProgress: (e) => events.push(e) })).rejects.toEqual({
      kind: 'cancelled',
      statusCode: null,
    });
    registry.emit(id, { stage: 'downloading' });
    expect(events).toEqual([]);
    expect(registry.size).toBe(0);
  });

  it('sends a long body in parts, one after the other, and answers with the last', async () => {
    const sent: { url: string; body: Uint8Array }[] = [];
    const impl = (async (url: string, init?: RequestInit) => {
      sent.push({ url, body: init?.body as Uint8Array });
      const last = /part=(\d+)&parts=(\d+)$/.exec(url);
      return last && Number(last[1]) + 1 < Number(last[2]) ? new Response(null, { status: 204 }) : json('saved');
    }) as unknown as typeof fetch;
    setBridge(createIpcBridge(impl));
    // Two-byte and four-byte characters across the part boundaries.
    const document = 'é😀'.repeat(PART_BYTES / 3) + 'x';
    expect(await native.canvasSaveDocument({ document, suggestedName: '画布' })).toBe('saved');
    const call = /call=(\d+)/.exec(sent[0].url)![1];
    expect(sent.map((s) => s.url)).toEqual(
      [0, 1, 2].map((part) => `ipc://localhost/canvas_save_document?call=${call}&part=${part}&parts=3`),
    );
    expect(sent.slice(0, 2).map((s) => s.body.length)).toEqual([PART_BYTES, PART_BYTES]);
    const whole = new Uint8Array(sent.reduce((n, s) => n + s.body.length, 0));
    sent.reduce((at, s) => (whole.set(s.body, at), at + s.body.length), 0);
    expect(JSON.parse(new TextDecoder().decode(whole))).toEqual({ document, suggestedName: '画布' });
  });

  it('ends a call in parts at the first part the shell refuses', async () => {
    const urls: string[] = [];
    const impl = (async (url: string) => {
      urls.push(url);
      return new Response('"本机调用的分段次序不对"', { status: 400 });
    }) as unknown as typeof fetch;
    setBridge(createIpcBridge(impl));
    await expect(native.canvasSaveDocument({ document: 'x'.repeat(PART_BYTES + 1), suggestedName: 'a' })).rejects.toBe(
      '本机调用的分段次序不对',
    );
    expect(urls).toHaveLength(1);
  });

  it('turns a failed connection into a text', async () => {
    setBridge(
      createIpcBridge((async () => {
        throw new TypeError('Load failed');
      }) as unknown as typeof fetch),
    );
    await expect(native.showMainWindow()).rejects.toBe('无法连接本机服务：Load failed');
  });
});
