import { errorText } from '../../native/bridge';
import { native } from '../../native/commands';
import type { HistoryEntry } from '../../native/types';
import { openLightbox, toast } from '../../store';

export async function readFull(e: HistoryEntry) {
  return native.historyReadImage(e.feature, e.fileName);
}

export async function saveCopy(e: HistoryEntry) {
  try {
    const img = await readFull(e);
    const path = await native.saveImage(img.mimeType, img.base64, e.fileName);
    if (path) toast(`已保存到 ${path}`, 'ok');
  } catch (err) {
    toast(`另存失败：${errorText(err)}`, 'error');
  }
}

export async function showLarge(e: HistoryEntry) {
  try {
    const img = await readFull(e);
    openLightbox([{ src: `data:${img.mimeType};base64,${img.base64}`, name: e.fileName, mimeType: img.mimeType, base64: img.base64 }]);
  } catch (err) {
    toast(errorText(err), 'error');
  }
}

