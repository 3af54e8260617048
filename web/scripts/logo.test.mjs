import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';
import { decodePng, downscale, encodePng, logoCopySizes } from './logo.mjs';

const logoFile = readFileSync(new URL('../public/logo.png', import.meta.url));
const image = (width, height, pixels) => ({ width, height, rgba: Uint8Array.from(pixels.flat()) });

describe('the logo copies', () => {
  test('the logo decodes to the pixels another decoder reads', () => {
    const logo = decodePng(logoFile);
    expect([logo.width, logo.height]).toEqual([2448, 2448]);
    const reference = execFileSync('convert', [new URL('../public/logo.png', import.meta.url).pathname, '-depth', '8', 'rgba:-'], { maxBuffer: 64 << 20 });
    expect(Buffer.from(logo.rgba).equals(reference)).toBe(true);
  });

  test('what is written reads back the same', () => {
    const small = image(3, 2, [[1, 2, 3, 4], [250, 0, 9, 255], [0, 0, 0, 0], [7, 7, 7, 7], [255, 255, 255, 255], [8, 16, 32, 64]]);
    expect(decodePng(encodePng(small))).toEqual(small);
  });

  test.each([
    // Averaged by colour alone, the transparent green would tint the red: (64, 191, 0).
    ['transparent pixels lend no colour', image(2, 2, [[255, 0, 0, 255], [0, 255, 0, 0], [0, 255, 0, 0], [0, 255, 0, 0]]), 1, [255, 0, 0, 64]],
    ['an area that is not a whole number of pixels', image(3, 3, Array(9).fill([40, 80, 120, 255])), 2, [40, 80, 120, 255, 40, 80, 120, 255, 40, 80, 120, 255, 40, 80, 120, 255]],
    ['half covered pixels count half', image(3, 3, Array(3).fill([[0, 0, 0, 255], [100, 100, 100, 255], [200, 200, 200, 255]]).flat()), 2,
      [33, 33, 33, 255, 167, 167, 167, 255, 33, 33, 33, 255, 167, 167, 167, 255]],
  ])('downscaling: %s', (_name, source, size, pixels) => {
    expect([...downscale(source, size).rgba]).toEqual(pixels);
  });

  test('every place gets its size and twice it', () => {
    expect(logoCopySizes()).toEqual([18, 36, 72, 144]);
  });
});
