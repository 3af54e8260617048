import { errorText } from '../../native/bridge';
import { native } from '../../native/commands';
import type { HistoryEntry } from '../../native/types';
import { exportImages, saveImageAs } from '../../lib/imageFiles';
import { thumbSrc } from '../../lib/images';
import { openLightbox, toast } from '../../store';

export async function readFull(e: HistoryEntry) {
  return native.historyReadImage({ feature: e.feature, fileName: e.fileName });
}

export async function saveCopy(e: HistoryEntry) {
  try {
    await saveImageAs(await readFull(e), e.fileName);
  } catch (err) {
    toast(`另存失败：${errorText(err)}`, 'error');
  }
}

/** The large-image view over the entries shown, at one of them; ←/→ step through them. */
export function showLarge(shown: HistoryEntry[], at: HistoryEntry) {
  const index = shown.findIndex((e) => e.feature === at.feature && e.id === at.id);
  const list = index < 0 ? [at] : shown;
  openLightbox(
    list.map((e) => ({ name: e.fileName, load: () => readFull(e), preview: () => thumbSrc(e.thumbBase64) })),
    Math.max(0, index),
  );
}

/** Exports the chosen images into a new folder of a folder the user picks. */
export async function exportSelection(list: HistoryEntry[]) {
  try {
    const images = await Promise.all(list.map(async (e) => ({ name: e.fileName, ...(await readFull(e)) })));
    const day = new Date().toISOString().slice(0, 10);
    await exportImages(`历史导出-${day}`, images);
  } catch (err) {
    toast(`导出失败：${errorText(err)}`, 'error');
  }
}
