import { useState } from 'react';
import { formatDuration } from '../../lib/historyGroups';
import { dataUrl, stemOf, type OpenedImage } from '../../lib/imageFiles';
import { base64ToBlob, blobToBase64 } from '../../lib/images';
import { errorText } from '../../native/bridge';
import { native } from '../../native/commands';
import { Icon } from '../../ui/Icon';
import { ImageSource, ResultFigure, RuntimeMissing, useTicker } from '../../ui/ToolParts';
import { NET_SCALES, UPSCALE_MODELS, isMissingRuntime, netSize, toNetScale } from './scale';

interface Result {
  base64: string;
  mimeType: string;
  width: number;
  height: number;
  elapsedMs: number;
}

async function sizeOf(img: { mimeType: string; base64: string }) {
  const bitmap = await createImageBitmap(base64ToBlob(img.base64, img.mimeType));
  const size = { width: bitmap.width, height: bitmap.height };
  bitmap.close();
  return size;
}

export function UpscaleScreen() {
  const [image, setImage] = useState<(OpenedImage & { width: number; height: number }) | null>(null);
  const [model, setModel] = useState(UPSCALE_MODELS[0].value);
  const [netScale, setNetScale] = useState(2);
  const [running, setRunning] = useState<number | null>(null);
  const [result, setResult] = useState<Result | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [cancelled, setCancelled] = useState(false);
  const [missing, setMissing] = useState(false);
  const now = useTicker(running !== null);

  async function choose(img: OpenedImage) {
    try {
      setImage({ ...img, ...(await sizeOf(img)) });
      setResult(null);
      setError(null);
      setCancelled(false);
    } catch {
      setError(`无法读取图片「${img.name}」：文件可能已损坏`);
    }
  }

  async function run() {
    if (!image) return;
    setError(null);
    setResult(null);
    setCancelled(false);
    setRunning(Date.now());
    try {
      const r = await native.upscaleImage({
        request: { mimeType: image.mimeType, base64: image.base64, model, outScale: netScale },
      });
      if (r.ok) {
        const png = await toNetScale(base64ToBlob(r.base64, r.mimeType), image, netScale);
        const final = { mimeType: 'image/png', base64: png.size ? await blobToBase64(png) : r.base64 };
        setResult({ ...final, ...(await sizeOf(final)), elapsedMs: r.elapsedMs });
        setMissing(false);
      } else if (r.cancelled) {
        setCancelled(true);
        setError(r.error);
      } else {
        setError(r.error ?? '超分失败（未返回原因）');
      }
    } catch (err) {
      const text = errorText(err);
      setMissing(isMissingRuntime(text));
      setError(text);
    } finally {
      setRunning(null);
    }
  }

  async function cancel() {
    try {
      await native.cancelUpscale();
    } catch (err) {
      setError(`取消失败：${errorText(err)}`);
    }
  }

  const resultName = image ? `${stemOf(image.name)}-放大${netScale}x.png` : '放大.png';
  return (
    <div className="screen tool upscale">
      <header className="tool-head">
        <h2 className="section-title">高清放大</h2>
        <p className="muted">用本机的超分程序放大图片，细节更清晰；图片不会上传。</p>
      </header>
      {missing && (
        <RuntimeMissing title="没有找到本地超分程序">
          <p>
            请把 realesrgan-ncnn-vulkan 程序和它的 models 文件夹（含 realesrgan-x4plus 与 realesrgan-x4plus-anime 的
            .param、.bin 文件）放到程序所在文件夹中的「upscale-runtime」文件夹里，然后重试。
          </p>
        </RuntimeMissing>
      )}
      <section className="card tool-options">
        <div className="field">
          <span className="field-label">模型</span>
          <div className="segmented" role="radiogroup" aria-label="模型">
            {UPSCALE_MODELS.map((m) => (
              <button
                key={m.value}
                type="button"
                role="radio"
                aria-checked={model === m.value}
                className={model === m.value ? 'active' : ''}
                disabled={running !== null}
                onClick={() => setModel(m.value)}
              >
                {m.label}
              </button>
            ))}
          </div>
        </div>
        <div className="field">
          <span className="field-label">放大倍数</span>
          <div className="segmented" role="radiogroup" aria-label="放大倍数">
            {NET_SCALES.map((s) => (
              <button
                key={s}
                type="button"
                role="radio"
                aria-checked={netScale === s}
                className={netScale === s ? 'active' : ''}
                disabled={running !== null}
                onClick={() => setNetScale(s)}
              >
                {s}×
              </button>
            ))}
          </div>
          {image && (
            <span className="muted small">
              输出约 {netSize(image.width, image.height, netScale).width} ×{' '}
              {netSize(image.width, image.height, netScale).height}
            </span>
          )}
        </div>
      </section>
      <ImageSource
        image={image}
        onImage={(img) => void choose(img)}
        hint="支持 PNG、JPEG、WebP"
        disabled={running !== null}
      />
      <div className="tool-actions">
        {running !== null && (
          <>
            <span className="muted" role="status">
              <span className="spinner" />
              正在放大… 已用 {formatDuration(now - running)}
            </span>
            <button type="button" className="btn small" onClick={() => void cancel()}>
              <Icon name="stop" size={14} />
              取消
            </button>
          </>
        )}
        <span className="job-spacer" />
        <button type="button" className="btn primary" disabled={!image || running !== null} onClick={() => void run()}>
          <Icon name="expand" />
          开始放大
        </button>
      </div>
      {running !== null && (
        <div className="progress indeterminate" role="progressbar" aria-label="放大进度">
          <span />
        </div>
      )}
      {error && (
        <pre className={`job-error${cancelled ? ' muted' : ''}`} role={cancelled ? 'status' : 'alert'}>
          {error}
        </pre>
      )}
      {image && (
        <div className="compare">
          <figure className="compare-cell">
            <figcaption className="muted small">
              原图 · {image.width} × {image.height}
            </figcaption>
            <img src={dataUrl(image)} alt="原图" />
          </figure>
          {result && (
            <ResultFigure
              testId="upscale-result"
              image={result}
              fileName={resultName}
              caption={`放大结果 · ${result.width} × ${result.height} · 用时 ${formatDuration(result.elapsedMs)}`}
            />
          )}
        </div>
      )}
    </div>
  );
}
