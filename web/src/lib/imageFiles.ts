// Image files of the user's disk, opened and saved through the native side.
import { errorText } from '../native/bridge';
import { native } from '../native/commands';
import { toast } from '../store';
import { blobToBase64 } from './images';

export interface OpenedImage {
  name: string;
  mimeType: string;
  base64: string;
  /** where it came from on disk; absent for dropped or pasted files */
  path?: string;
}

/** The native open dialog, then each chosen file read back; unreadable files are reported, not fatal. */
export async function pickImages(): Promise<{ images: OpenedImage[]; errors: string[] }> {
  const paths = await native.pickImageFiles();
  return readImages(paths);
}

async function readImages(paths: string[]): Promise<{ images: OpenedImage[]; errors: string[] }> {
  const images: OpenedImage[] = [];
  const errors: string[] = [];
  for (const path of paths) {
    try {
      images.push({ ...(await native.readImageFile({ path })), path });
    } catch (err) {
      errors.push(errorText(err));
    }
  }
  return { images, errors };
}

export async function imagesFromFiles(files: File[]): Promise<OpenedImage[]> {
  return Promise.all(
    files.map(async (f) => ({
      name: f.name || '图片',
      mimeType: f.type || 'image/png',
      base64: await blobToBase64(f),
    })),
  );
}

export const dataUrl = (img: { mimeType: string; base64: string }) => `data:${img.mimeType};base64,${img.base64}`;

/** The name without its extension, for proposing the name of a derived image. */
export const stemOf = (name: string) => (name.lastIndexOf('.') > 0 ? name.slice(0, name.lastIndexOf('.')) : name);

/**
 * Saves an image through the native save dialog, proposing the name it is shown under;
 * a cancelled dialog is silent. The native side adds the extension of the image's type
 * itself, so only the stem is passed.
 */
export async function saveImageAs(img: { mimeType: string; base64: string }, fileName: string): Promise<string | null> {
  try {
    const path = await native.saveImage({
      mimeType: img.mimeType,
      imageBase64: img.base64,
      suggestedName: stemOf(fileName),
    });
    if (path) toast(`已保存到 ${path}`, 'ok');
    return path;
  } catch (err) {
    toast(`保存失败：${errorText(err)}`, 'error');
    return null;
  }
}

/** Writes a set of images into a new folder of a folder the user picks. */
export async function exportImages(
  folderName: string,
  images: { name: string; mimeType: string; base64: string }[],
): Promise<void> {
  try {
    const summary = await native.exportImages({
      folderName,
      items: images.map((i) => ({ fileName: stemOf(i.name), mimeType: i.mimeType, imageBase64: i.base64 })),
    });
    if (summary) toast(`已导出到 ${summary}`, 'ok');
  } catch (err) {
    toast(`导出失败：${errorText(err)}`, 'error');
  }
}
