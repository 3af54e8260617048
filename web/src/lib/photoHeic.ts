// HEIC support, loaded only when a HEIC photo is added: the worker decodes, this turns
// the pixels into a JPEG the gateway accepts.

export interface Decoded {
  width: number;
  height: number;
  data: Uint8ClampedArray;
}

let worker: Worker | null = null;
let nextId = 1;
const pending = new Map<number, { resolve: (d: Decoded) => void; reject: (e: Error) => void }>();

function getWorker(): Worker {
  if (worker) return worker;
  worker = new Worker(new URL('./photoHeic.worker.ts', import.meta.url), { type: 'module' });
  worker.onmessage = (e: MessageEvent<{ id: number; error?: string } & Decoded>) => {
    const p = pending.get(e.data.id);
    if (!p) return;
    pending.delete(e.data.id);
    if (e.data.error) p.reject(new Error(e.data.error));
    else p.resolve(e.data);
  };
  worker.onerror = (e) => {
    for (const p of pending.values()) p.reject(new Error(e.message || 'HEIC 解码组件加载失败'));
    pending.clear();
    worker = null;
  };
  return worker;
}

export function decodeHeic(bytes: ArrayBuffer): Promise<Decoded> {
  return new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    getWorker().postMessage({ id, bytes }, [bytes]);
  });
}

/** A HEIC photo as a JPEG blob. */
export async function heicToJpeg(bytes: ArrayBuffer, quality = 0.92): Promise<Blob> {
  const { width, height, data } = await decodeHeic(bytes);
  const canvas = new OffscreenCanvas(width, height);
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('无法创建画布');
  ctx.putImageData(new ImageData(data as Uint8ClampedArray<ArrayBuffer>, width, height), 0, 0);
  return canvas.convertToBlob({ type: 'image/jpeg', quality });
}
