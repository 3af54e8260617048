// Pieces the local-tool screens share: the input image, the result, the missing-runtime notice.
import { useEffect, useState, type ReactNode } from 'react';
import { dataUrl, imagesFromFiles, pickImages, saveImageAs, type OpenedImage } from '../lib/imageFiles';
import { errorText } from '../native/bridge';
import { toast } from '../store';
import { DragOutImage } from './DragOutImage';
import { Icon } from './Icon';

/** Where a tool takes its one input image from: the native file dialog or a drop. */
export function ImageSource({
  image,
  onImage,
  hint,
  disabled,
}: {
  image: OpenedImage | null;
  onImage: (img: OpenedImage) => void;
  hint: string;
  disabled?: boolean;
}) {
  const [over, setOver] = useState(false);
  async function pick() {
    try {
      const { images, errors } = await pickImages();
      for (const e of errors) toast(e, 'error');
      if (images[0]) onImage(images[0]);
    } catch (err) {
      toast(`打开图片失败：${errorText(err)}`, 'error');
    }
  }
  return (
    <div
      className={`drop-zone image-source${over ? ' over' : ''}`}
      data-testid="image-source"
      onDragOver={(e) => {
        e.preventDefault();
        setOver(true);
      }}
      onDragLeave={() => setOver(false)}
      onDrop={async (e) => {
        e.preventDefault();
        setOver(false);
        const files = [...e.dataTransfer.files].filter((f) => f.type.startsWith('image/'));
        if (!files.length) return toast('请拖入图片文件', 'error');
        onImage((await imagesFromFiles(files.slice(0, 1)))[0]);
      }}
    >
      <button type="button" className="ref-add" onClick={() => void pick()} disabled={disabled}>
        <Icon name="upload" />
        <span>{image ? `已选择：${image.name}（点击更换）` : '选择图片，或把图片拖到这里'}</span>
        <span className="muted small">{hint}</span>
      </button>
    </div>
  );
}

/** Tells the user where the local programs belong when they are missing. */
export function RuntimeMissing({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="card notice runtime-missing" role="status" data-testid="runtime-missing">
      <Icon name="folder" size={28} />
      <div>
        <strong>{title}</strong>
        {children}
      </div>
    </section>
  );
}

/** Ticks while `running` so that a long local run shows its elapsed time. */
export function useTicker(running: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!running) return;
    setNow(Date.now());
    const t = setInterval(() => setNow(Date.now()), 200);
    return () => clearInterval(t);
  }, [running]);
  return now;
}

/** A tool's result: shown, saved through the save dialog, dragged out as a file. */
export function ResultFigure({
  caption,
  image,
  fileName,
  testId,
  checker,
}: {
  caption: string;
  image: { mimeType: string; base64: string };
  fileName: string;
  testId: string;
  checker?: boolean;
}) {
  return (
    <figure className={`compare-cell${checker ? ' checker' : ''}`} data-testid={testId}>
      <figcaption className="muted small">{caption}</figcaption>
      <DragOutImage
        src={dataUrl(image)}
        alt={caption.split(' · ')[0]}
        fileName={fileName}
        source={() => ({ base64: image.base64 })}
        title="可拖到其他程序中"
      />
      <div className="compare-actions">
        <button type="button" className="btn small" onClick={() => void saveImageAs(image, fileName)}>
          <Icon name="download" size={14} />
          保存…
        </button>
      </div>
    </figure>
  );
}
