import { useEffect, useState } from 'react';
import { formatDuration } from '../../lib/historyGroups';
import { thumbSrc } from '../../lib/images';
import { errorText } from '../../native/bridge';
import type { HistoryEntry } from '../../native/types';
import { Icon } from '../../ui/Icon';
import { FEATURES } from '../generate/jobs';
import { readFull, saveCopy } from './actions';

export function HistoryDetail({
  entry,
  onClose,
  onEnlarge,
  onMove,
  onDelete,
}: {
  entry: HistoryEntry;
  onClose: () => void;
  onEnlarge: () => void;
  onMove: (to: string) => void;
  onDelete: () => void;
}) {
  const [preview, setPreview] = useState<{ src: string } | { error: string } | null>(null);
  useEffect(() => {
    let live = true;
    setPreview(null);
    readFull(entry).then(
      (img) => live && setPreview({ src: `data:${img.mimeType};base64,${img.base64}` }),
      (err) => live && setPreview({ error: errorText(err) }),
    );
    return () => {
      live = false;
    };
  }, [entry.feature, entry.id, entry.fileName]);
  return (
    <aside className="history-detail card" aria-label="作品详情">
      <header className="job-head">
        <strong>作品详情</strong>
        <span className="job-spacer" />
        <button type="button" className="btn small ghost" aria-label="关闭详情" onClick={onClose}>
          <Icon name="close" size={14} />
        </button>
      </header>
      <button type="button" className="detail-preview" onClick={onEnlarge} aria-label="查看大图">
        {preview === null && <img src={thumbSrc(entry.thumbBase64)} alt="" className="loading" />}
        {preview && 'src' in preview && <img src={preview.src} alt={entry.prompt} />}
        {preview && 'error' in preview && <span className="form-error">{preview.error}</span>}
      </button>
      <p className="detail-prompt">{entry.prompt}</p>
      <dl className="detail-meta">
        <dt>模型</dt>
        <dd>{entry.model}</dd>
        <dt>画幅</dt>
        <dd>
          {entry.aspectRatio} · {entry.imageSize}
        </dd>
        {entry.seed != null && (
          <>
            <dt>种子</dt>
            <dd>{entry.seed}</dd>
          </>
        )}
        <dt>时间</dt>
        <dd>{new Date(entry.tsMs).toLocaleString('zh-CN')}</dd>
        {entry.elapsedMs != null && (
          <>
            <dt>用时</dt>
            <dd>{formatDuration(entry.elapsedMs)}</dd>
          </>
        )}
        {entry.jobLabel && (
          <>
            <dt>任务</dt>
            <dd>{entry.jobLabel}</dd>
          </>
        )}
        <dt>文件</dt>
        <dd className="mono">{entry.fileName}</dd>
      </dl>
      {entry.inputThumbs && entry.inputThumbs.length > 0 && (
        <div className="detail-inputs">
          <span className="muted small">参考图</span>
          <div className="recent-strip">
            {entry.inputThumbs.map((t, i) => (
              <img key={i} src={thumbSrc(t.thumbBase64)} alt={t.label} title={t.label} />
            ))}
          </div>
        </div>
      )}
      <div className="detail-actions">
        <button type="button" className="btn small" onClick={() => void saveCopy(entry)}>
          <Icon name="download" size={14} />
          另存为…
        </button>
        <label className="move-select">
          <span className="sr-only">移动到</span>
          <select value="" onChange={(e) => e.target.value && onMove(e.target.value)} aria-label="移动到">
            <option value="">移动到…</option>
            {FEATURES.filter((f) => f.id !== entry.feature).map((f) => (
              <option key={f.id} value={f.id}>
                {f.label}
              </option>
            ))}
          </select>
        </label>
        <button type="button" className="btn small danger" onClick={onDelete}>
          <Icon name="trash" size={14} />
          删除
        </button>
      </div>
    </aside>
  );
}
