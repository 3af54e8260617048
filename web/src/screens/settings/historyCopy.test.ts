import { describe, expect, it } from 'vitest';
import { copiedText } from './historyCopy';

const label = (folder: string) => ({ generate: '文生图', edit: '改图', replace: '早期记录' })[folder] ?? folder;

describe('history folder change', () => {
  it.each([
    [
      'features copied',
      { copied: ['generate', 'replace'], kept: [], images: 12 },
      '已复制「文生图」、「早期记录」的历史记录和 12 张图片。',
    ],
    ['the old top level', { copied: [''], kept: [], images: 2 }, '已复制「原目录顶层」的历史记录和 2 张图片。'],
    ['nothing there', { copied: [], kept: [], images: 0 }, '没有需要复制的历史记录。'],
    [
      'some kept',
      { copied: ['edit'], kept: ['generate', 'tryon-x'], images: 1 },
      '已复制「改图」的历史记录和 1 张图片；新目录已有「文生图」、「tryon-x」的历史记录，未复制也未覆盖。',
    ],
  ])('says what was copied: %s', (_name, change, text) => {
    expect(copiedText({ dir: '/data/history', ...change }, label)).toBe(text);
  });
});
