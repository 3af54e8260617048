// Turning dropped, pasted and picked files into reference-image cards.
import { base64ToBytes } from '../../lib/delivery';
import { base64ToBlob, isHeic, makeThumbnail, preparationFor, reencode } from '../../lib/images';
import { errorText } from '../../native/bridge';
import { native } from '../../native/commands';
import { store, type RefCard } from '../../store';

const ACCEPTED = /^image\/(png|jpe?g|webp|gif|bmp|avif|hei[cf])/i;

export async function cardFromBlob(blob: Blob, name: string): Promise<RefCard> {
  const head = new Uint8Array(await blob.slice(0, 16).arrayBuffer());
  let source = blob;
  if (isHeic(blob.type, name, head)) {
    const { heicToJpeg } = await import('../../lib/photoHeic');
    try {
      source = await heicToJpeg(await blob.arrayBuffer());
    } catch (err) {
      throw `无法解码 HEIC 照片「${name}」：${errorText(err)}`;
    }
  } else if (blob.type && !ACCEPTED.test(blob.type)) {
    throw `「${name}」不是支持的图片格式`;
  }
  const settings = store.get().settings;
  const prep = preparationFor({
    refQuality: settings?.refQuality ?? 'standard',
    customMaxEdge: settings?.customMaxEdge ?? null,
    customJpegQ: settings?.customJpegQ ?? null,
    customKeepAlpha: settings?.customKeepAlpha ?? null,
  });
  try {
    const prepared = await reencode(source, prep);
    const thumb = await makeThumbnail(source, 192);
    return { id: crypto.randomUUID(), name, image: { mimeType: prepared.mimeType, data: prepared.base64 }, thumb };
  } catch {
    throw `无法读取图片「${name}」：文件可能已损坏`;
  }
}

/** The native file dialog, then each chosen file read through the native side. */
export async function pickCards(): Promise<{ cards: RefCard[]; errors: string[] }> {
  const paths = await native.pickImageFiles();
  const cards: RefCard[] = [];
  const errors: string[] = [];
  for (const path of paths) {
    try {
      const file = await native.readImageFile({ path });
      const bytes = base64ToBytes(file.base64);
      cards.push(await cardFromBlob(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: file.mimeType }), file.name));
    } catch (err) {
      errors.push(errorText(err));
    }
  }
  return { cards, errors };
}

export async function cardsFromFiles(files: File[]): Promise<{ cards: RefCard[]; errors: string[] }> {
  const cards: RefCard[] = [];
  const errors: string[] = [];
  for (const f of files) {
    try {
      cards.push(await cardFromBlob(f, f.name || '粘贴的图片'));
    } catch (err) {
      errors.push(errorText(err));
    }
  }
  return { cards, errors };
}

export const cardSrc = (c: RefCard) => `data:image/jpeg;base64,${c.thumb}`;
export const refBlob = (c: RefCard) => base64ToBlob(c.image.data, c.image.mimeType);
