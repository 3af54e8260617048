// Decodes HEIC/HEIF photos off the main thread with the bundled libheif build.
/// <reference lib="webworker" />

interface HeifImage {
  get_width(): number;
  get_height(): number;
  display(target: { data: Uint8ClampedArray; width: number; height: number }, done: (r: unknown) => void): void;
  free?(): void;
}
interface HeifLib {
  HeifDecoder: new () => { decode(bytes: Uint8Array): HeifImage[] };
  ready?: Promise<unknown>;
}

// Loaded from the page's own assets, not bundled, so the decoder stays a separate module.
const LIBHEIF_URL = '/vendor/libheif/libheif-bundle.mjs';
let lib: Promise<HeifLib> | null = null;

async function load(): Promise<HeifLib> {
  const mod = (await import(/* @vite-ignore */ LIBHEIF_URL)) as { default: () => HeifLib | Promise<HeifLib> };
  const instance = await mod.default();
  if (instance.ready) await instance.ready;
  return instance;
}

self.onmessage = async (event: MessageEvent<{ id: number; bytes: ArrayBuffer }>) => {
  const { id, bytes } = event.data;
  try {
    const heif = await (lib ??= load());
    const images = new heif.HeifDecoder().decode(new Uint8Array(bytes));
    if (!images.length) throw new Error('文件中没有可解码的图像');
    const image = images[0];
    const width = image.get_width();
    const height = image.get_height();
    const data = new Uint8ClampedArray(width * height * 4);
    await new Promise<void>((resolve, reject) =>
      image.display({ data, width, height }, (r) => (r ? resolve() : reject(new Error('HEIC 解码失败')))),
    );
    for (const img of images) img.free?.();
    (self as unknown as Worker).postMessage({ id, width, height, data }, [data.buffer]);
  } catch (err) {
    (self as unknown as Worker).postMessage({ id, error: err instanceof Error ? err.message : String(err) });
  }
};
