import { useEffect } from 'react';
import { errorText } from '../native/bridge';
import { native } from '../native/commands';
import { store, toast, useApp } from '../store';
import { DragOutImage } from './DragOutImage';
import { Icon } from './Icon';
import { Layer } from './Layer';

export function Lightbox() {
  const box = useApp((s) => s.lightbox);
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
  if (!box) return null;
  const image = box.images[box.index];
  const step = (d: number) => store.set({ lightbox: { ...box, index: (box.index + d + box.images.length) % box.images.length } });
  async function saveCopy() {
    if (!image.base64) return;
    try {
      const path = await native.saveImage(image.mimeType, image.base64, image.name);
      if (path) toast(`已保存到 ${path}`, 'ok');
    } catch (err) {
      toast(`保存失败：${errorText(err)}`, 'error');
    }
  }
  return (
    <Layer modal>
      <div className="lightbox" role="dialog" aria-label="查看大图" onMouseDown={(e) => e.target === e.currentTarget && store.set({ lightbox: null })}>
        {image.base64 ? (
          <DragOutImage className="lightbox-image" src={image.src} alt={image.name} fileName={image.name} source={() => ({ base64: image.base64! })} />
        ) : (
          <img className="lightbox-image" src={image.src} alt={image.name} />
        )}
        <div className="lightbox-bar">
          <span className="lightbox-name">{image.name}</span>
          {box.images.length > 1 && <span className="muted">{box.index + 1} / {box.images.length}</span>}
          {box.images.length > 1 && <button type="button" className="btn ghost" onClick={() => step(-1)} aria-label="上一张"><Icon name="chevronLeft" /></button>}
          {box.images.length > 1 && <button type="button" className="btn ghost" onClick={() => step(1)} aria-label="下一张"><Icon name="chevronRight" /></button>}
          {image.base64 && <button type="button" className="btn ghost" onClick={saveCopy}><Icon name="download" />另存为…</button>}
          <button type="button" className="btn ghost" onClick={() => store.set({ lightbox: null })} aria-label="关闭"><Icon name="close" /></button>
        </div>
      </div>
    </Layer>
  );
}
