// The upscaler always enlarges four times; a smaller net scale is reached in the page.

export const UPSCALE_MODELS = [
  { value: 'realesrgan-x4plus', label: '写实 / 照片' },
  { value: 'realesrgan-x4plus-anime', label: '动漫 / 插画' },
];
export const NET_SCALES = [2, 3, 4];
export const UPSCALER_SCALE = 4;

/** The size of the result for a net scale, from the source's size. */
export function netSize(width: number, height: number, netScale: number) {
  return { width: Math.round(width * netScale), height: Math.round(height * netScale) };
}

/** Brings the four-times image down to the net scale; the four-times image itself when nothing is to change. */
export async function toNetScale(
  png: Blob,
  source: { width: number; height: number },
  netScale: number,
): Promise<Blob> {
  if (netScale >= UPSCALER_SCALE) return png;
  const bitmap = await createImageBitmap(png);
  try {
    const { width, height } = netSize(source.width, source.height, netScale);
    if (bitmap.width === width && bitmap.height === height) return png;
    const canvas = new OffscreenCanvas(width, height);
    const ctx = canvas.getContext('2d')!;
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(bitmap, 0, 0, width, height);
    return await canvas.convertToBlob({ type: 'image/png' });
  } finally {
    bitmap.close();
  }
}

/**
 * Whether a failure means the upscaler program itself is not there, so that the screen
 * says where it belongs. A missing model file is not that: its own text names the files
 * (inside the runtime folder) and says to switch models.
 */
export const isMissingRuntime = (text: string) => text.startsWith('未找到超分运行组件');
