import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { isHeic, thumbSrc } from './images';

const heicHead = new Uint8Array(readFileSync(new URL('../../e2e/fixtures/photo.heic', import.meta.url))).subarray(
  0,
  16,
);
const pngHead = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);

describe('HEIC detection', () => {
  it.each([
    ['by type', 'image/heic', 'a.bin', undefined, true],
    ['by extension in capitals', '', 'IMG_0001.HEIC', undefined, true],
    ['by the ftyp brand of a real photo', '', 'photo', heicHead, true],
    ['a PNG is not', 'image/png', 'a.png', pngHead, false],
    ['too few bytes to tell', '', 'x', heicHead.subarray(0, 8), false],
  ])('%s', (_name, type, name, head, expected) => expect(isHeic(type, name, head)).toBe(expected));
});

it.each([
  ['/9j/4AAQ', 'data:image/jpeg;base64,/9j/4AAQ'],
  ['iVBORw0K', 'data:image/png;base64,iVBORw0K'],
  ['UklGRiQA', 'data:image/webp;base64,UklGRiQA'],
])('a stored preview %s is shown with its own type', (b64, src) => expect(thumbSrc(b64)).toBe(src));
