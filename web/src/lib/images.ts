// Image handling in the page: reference preparation, thumbnails, HEIC detection.
import { base64ToBytes, bytesToBase64 } from './delivery';

export interface RefQuality {
  refQuality: string;
  customMaxEdge: number | null;
  customJpegQ: number | null;
  customKeepAlpha: boolean | null;
}

export const REF_QUALITY_OPTIONS = [
  { value: 'standard', label: '标准（长边 2048，适合大多数场景）' },
  { value: 'high', label: '高清（长边 3072）' },
  { value: 'compact', label: '省流量（长边 1280）' },
  { value: 'original', label: '原图（不压缩）' },
  { value: 'custom', label: '自定义' },
];

export interface Preparation {
  maxEdge: number | null;
  jpegQuality: number;
  keepAlpha: boolean;
}

/** How a reference image is shrunk before it is sent, by the refQuality setting. */
export function preparationFor(q: RefQuality): Preparation {
  switch (q.refQuality) {
    case 'original':
      return { maxEdge: null, jpegQuality: 0.95, keepAlpha: true };
    case 'high':
      return { maxEdge: 3072, jpegQuality: 0.92, keepAlpha: true };
    case 'compact':
      return { maxEdge: 1280, jpegQuality: 0.82, keepAlpha: false };
    case 'custom': {
      const q100 = q.customJpegQ ?? 90;
      return {
        maxEdge: q.customMaxEdge && q.customMaxEdge > 0 ? q.customMaxEdge : null,
        jpegQuality: Math.min(1, Math.max(0.1, q100 > 1 ? q100 / 100 : q100)),
        keepAlpha: q.customKeepAlpha ?? true,
      };
    }
    default:
      return { maxEdge: 2048, jpegQuality: 0.9, keepAlpha: true };
  }
}

/** HEIC/HEIF by type, by name, or by the ftyp brand of the bytes. */
export function isHeic(mimeType: string, name: string, head?: Uint8Array): boolean {
  if (/^image\/hei[cf]/i.test(mimeType) || /\.(heic|heif)$/i.test(name)) return true;
  if (!head || head.length < 12) return false;
  const box = String.fromCharCode(...head.subarray(4, 12));
  return /^ftyp(heic|heix|hevc|hevx|mif1|msf1)$/.test(box);
}

export async function blobToBase64(blob: Blob): Promise<string> {
  return bytesToBase64(new Uint8Array(await blob.arrayBuffer()));
}

export function base64ToBlob(base64: string, mimeType: string): Blob {
  return new Blob([base64ToBytes(base64) as Uint8Array<ArrayBuffer>], { type: mimeType });
}

async function hasAlpha(bitmap: ImageBitmap): Promise<boolean> {
  const w = Math.min(bitmap.width, 64);
  const h = Math.min(bitmap.height, 64);
  const c = new OffscreenCanvas(w, h);
  const ctx = c.getContext('2d')!;
  ctx.drawImage(bitmap, 0, 0, w, h);
  const data = ctx.getImageData(0, 0, w, h).data;
  for (let i = 3; i < data.length; i += 4) if (data[i] < 255) return true;
  return false;
}

/** Re-encodes an image: shrunk to maxEdge, PNG where transparency is kept, JPEG otherwise. */
export async function reencode(blob: Blob, prep: Preparation): Promise<{ mimeType: string; base64: string }> {
  const bitmap = await createImageBitmap(blob);
  try {
    const scale = prep.maxEdge ? Math.min(1, prep.maxEdge / Math.max(bitmap.width, bitmap.height)) : 1;
    const alpha = prep.keepAlpha && blob.type !== 'image/jpeg' && (await hasAlpha(bitmap));
    if (scale === 1 && prep.maxEdge === null && ['image/png', 'image/jpeg', 'image/webp'].includes(blob.type))
      return { mimeType: blob.type, base64: await blobToBase64(blob) };
    const w = Math.max(1, Math.round(bitmap.width * scale));
    const h = Math.max(1, Math.round(bitmap.height * scale));
    const canvas = new OffscreenCanvas(w, h);
    const ctx = canvas.getContext('2d')!;
    if (!alpha) {
      ctx.fillStyle = '#ffffff';
      ctx.fillRect(0, 0, w, h);
    }
    ctx.drawImage(bitmap, 0, 0, w, h);
    const type = alpha ? 'image/png' : 'image/jpeg';
    const out = await canvas.convertToBlob({ type, quality: prep.jpegQuality });
    return { mimeType: type, base64: await blobToBase64(out) };
  } finally {
    bitmap.close();
  }
}

/**
 * The small JPEG preview kept with each history entry. Every entry carries it in the
 * index file, which is rewritten whole on each change, so it is kept small: enough
 * for a grid cell on a high-density screen.
 */
export async function makeThumbnail(blob: Blob, maxEdge = 288): Promise<string> {
  return (await reencode(blob, { maxEdge, jpegQuality: 0.78, keepAlpha: false })).base64;
}

/** thumbBase64 holds bare base64; the type follows from its first bytes. */
export function thumbSrc(base64: string): string {
  const type = base64.startsWith('/9j/') ? 'image/jpeg' : base64.startsWith('UklGR') ? 'image/webp' : 'image/png';
  return `data:${type};base64,${base64}`;
}

export const extensionFor = (mimeType: string) =>
  ({ 'image/jpeg': 'jpg', 'image/webp': 'webp', 'image/gif': 'gif' })[mimeType] ?? 'png';
