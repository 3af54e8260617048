import { useEffect, useState } from 'react';
import { errorText } from '../native/bridge';
import { saveImageAs } from '../lib/imageFiles';
import { store, useApp, type LightboxImage } from '../store';
import { DragOutImage } from './DragOutImage';
import { Icon } from './Icon';
import { Layer } from './Layer';

type Full = { mimeType: string; base64: string };

/**
 * The full image of the one that is shown: held by the page, or read when it is shown.
 * Only the shown one is held, so stepping through a long history keeps one image in memory.
 */
function useFullImage(image: LightboxImage | undefined): { full: Full | null; error: string | null } {
  const [loaded, setLoaded] = useState<{ of: LightboxImage; full: Full | null; error: string | null } | null>(null);
  useEffect(() => {
    if (!image || image.image || !image.load) return;
    let live = true;
    image.load().then(
      (full) => live && setLoaded({ of: image, full, error: null }),
      (err) => live && setLoaded({ of: image, full: null, error: errorText(err) }),
    );
    return () => {
      live = false;
    };
  }, [image]);
  if (!image) return { full: null, error: null };
  if (image.image) return { full: image.image, error: null };
  return loaded?.of === image ? loaded : { full: null, error: null };
}

export function Lightbox() {
  const box = useApp((s) => s.lightbox);
  const image = box?.images[box.index];
  const { full, error } = useFullImage(image);
  useEffect(() => {
    if (!box) return;
    const onKey = (e: KeyboardEvent) => {
      const n = box.images.length;
      if (e.key === 'Escape') store.set({ lightbox: null });
      else if (e.key === 'ArrowRight') store.set({ lightbox: { ...box, index: (box.index + 1) % n } });
      else if (e.key === 'ArrowLeft') store.set({ lightbox: { ...box, index: (box.index - 1 + n) % n } });
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [box]);
  if (!box || !image) return null;
  const step = (d: number) =>
    store.set({ lightbox: { ...box, index: (box.index + d + box.images.length) % box.images.length } });
  const src = full ? `data:${full.mimeType};base64,${full.base64}` : image.preview?.();
  return (
    <Layer modal>
      <div
        className="lightbox"
        role="dialog"
        aria-label="查看大图"
        data-index={box.index}
        onMouseDown={(e) => e.target === e.currentTarget && store.set({ lightbox: null })}
      >
        {full ? (
          <DragOutImage
            className="lightbox-image"
            src={src}
            alt={image.name}
            fileName={image.name}
            source={() => ({ base64: full.base64 })}
          />
        ) : error ? (
          <p className="form-error" role="alert">
            {error}
          </p>
        ) : (
          src && <img className="lightbox-image loading" src={src} alt={image.name} />
        )}
        <div className="lightbox-bar">
          <span className="lightbox-name">{image.name}</span>
          {box.images.length > 1 && (
            <span className="muted">
              {box.index + 1} / {box.images.length}
            </span>
          )}
          {box.images.length > 1 && (
            <button type="button" className="btn ghost" onClick={() => step(-1)} aria-label="上一张">
              <Icon name="chevronLeft" />
            </button>
          )}
          {box.images.length > 1 && (
            <button type="button" className="btn ghost" onClick={() => step(1)} aria-label="下一张">
              <Icon name="chevronRight" />
            </button>
          )}
          {full && (
            <button type="button" className="btn ghost" onClick={() => void saveImageAs(full, image.name)}>
              <Icon name="download" />
              另存为…
            </button>
          )}
          <button type="button" className="btn ghost" onClick={() => store.set({ lightbox: null })} aria-label="关闭">
            <Icon name="close" />
          </button>
        </div>
      </div>
    </Layer>
  );
}
