import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FONT_WAIT_MS, pageFontsLoaded } from './fonts';
import { PAGE_TEXT } from './pageText.generated';

function loader(answer: () => Promise<unknown>) {
  const asked: [string, string | undefined][] = [];
  return {
    asked,
    load(font: string, text?: string) {
      asked.push([font, text]);
      return answer();
    },
  };
}

describe('the faces of the page texts', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('asks for the Chinese face with every character of the page texts', async () => {
    const fonts = loader(() => Promise.resolve([]));
    await pageFontsLoaded(fonts);
    expect(fonts.asked).toContainEqual(['16px "Noto Sans SC"', PAGE_TEXT]);
    for (const text of ['欢迎使用', '生成与改图', '历史记录', '设置']) {
      for (const ch of text) expect(PAGE_TEXT).toContain(ch);
    }
  });

  it.each([
    ['a failed load', () => Promise.reject(new Error('network'))],
    ['a load that never ends, once the wait is over', () => new Promise(() => {})],
  ])('%s lets the page render', async (_name, answer) => {
    let settled = false;
    void pageFontsLoaded(loader(answer)).then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(FONT_WAIT_MS);
    expect(settled).toBe(true);
  });
});
