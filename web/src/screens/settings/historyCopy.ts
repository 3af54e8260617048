// What the settings screen says after the history folder changed: which history was
// copied into the new folder, and which was left because the new folder had its own.
import type { HistoryDirChange } from '../../native/types';

/** `label` names a feature folder for the user; "" is the old folder's own top level. */
export function copiedText(change: HistoryDirChange, label: (folder: string) => string): string {
  const names = (folders: string[]) => folders.map((f) => `「${f === '' ? '原目录顶层' : label(f)}」`).join('、');
  const parts = [
    change.copied.length > 0
      ? `已复制${names(change.copied)}的历史记录和 ${change.images} 张图片`
      : '没有需要复制的历史记录',
  ];
  if (change.kept.length > 0) parts.push(`新目录已有${names(change.kept)}的历史记录，未复制也未覆盖`);
  return `${parts.join('；')}。`;
}
