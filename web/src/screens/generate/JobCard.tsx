import { useEffect, useState } from 'react';
import { failureText } from '../../lib/generation';
import { formatDuration } from '../../lib/historyGroups';
import { extensionFor } from '../../lib/images';
import { openLightbox, type Job, type JobImage } from '../../store';
import { DragOutImage } from '../../ui/DragOutImage';
import { Icon } from '../../ui/Icon';
import { cancelJob, dismissJob, fullImage, retryJob, retryKeep } from './jobs';
import { toast } from '../../store';

function useElapsed(job: Job): number {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    if (job.status !== 'running') return;
    const t = setInterval(() => setNow(Date.now()), 250);
    return () => clearInterval(t);
  }, [job.status]);
  return job.elapsedMs ?? now - job.startedAt;
}

const STATUS: Record<Job['status'], string> = {
  running: '生成中',
  done: '已完成',
  failed: '失败',
  cancelled: '已取消',
};

export function JobCard({ job }: { job: Job }) {
  const elapsed = useElapsed(job);
  const srcOf = (img: JobImage) => img.preview || `data:${img.mimeType};base64,${img.base64}`;
  const enlarge = (index: number) =>
    openLightbox(
      job.images.map((img, i) => ({
        name: `${job.label}-${i + 1}.${extensionFor(img.mimeType)}`,
        load: () => fullImage(job, img),
        preview: () => srcOf(img),
      })),
      index,
    );
  return (
    <article className={`card job-card ${job.status}`} data-job={job.id} aria-busy={job.status === 'running'}>
      <header className="job-head">
        <span className={`status-dot ${job.status}`} />
        <strong>{job.label}</strong>
        <span className="job-status">{STATUS[job.status]}</span>
        <span className="muted job-elapsed">
          {elapsed < 60000 ? `${(Math.max(0, elapsed) / 1000).toFixed(1)} 秒` : formatDuration(Math.round(elapsed))}
        </span>
        <span className="job-spacer" />
        {job.status === 'running' && (
          <button type="button" className="btn small" onClick={() => void cancelJob(job.id)}>
            <Icon name="stop" size={14} />
            取消
          </button>
        )}
        {(job.status === 'failed' || job.status === 'cancelled') && (
          <button
            type="button"
            className="btn small"
            onClick={() => retryJob(job.id).then((e) => e && toast(e, 'error'))}
          >
            <Icon name="retry" size={14} />
            重试
          </button>
        )}
        {job.status !== 'running' && (
          <button type="button" className="btn small ghost" aria-label="移除" onClick={() => dismissJob(job.id)}>
            <Icon name="close" size={14} />
          </button>
        )}
      </header>
      <p className="job-prompt" title={job.prompt}>
        {job.prompt}
      </p>
      <p className="muted job-meta">
        {job.model.trim()} · {job.aspectRatio || '自动'}
        {job.requestedSize ? ` · ${job.requestedSize}` : ''}
        {job.refs.length ? ` · ${job.refs.length} 张参考图` : ''}
      </p>
      {job.status === 'running' && (
        <div className="progress indeterminate" role="progressbar" aria-label="生成进度">
          <span />
        </div>
      )}
      {job.error && job.status !== 'done' && (
        <pre
          className={`job-error${job.status === 'cancelled' ? ' muted' : ''}`}
          role={job.status === 'failed' ? 'alert' : undefined}
        >
          {failureText(job.error, job.statusCode)}
        </pre>
      )}
      {job.images.length > 0 && (
        <div className="result-grid">
          {job.images.map((img, i) => (
            <figure key={img.historyId} className="result-cell">
              <button type="button" className="result-image" onClick={() => enlarge(i)}>
                <DragOutImage
                  src={srcOf(img)}
                  alt={`${job.label} 结果 ${i + 1}`}
                  fileName={`${job.label}-${i + 1}.${extensionFor(img.mimeType)}`}
                  source={async () => ({ base64: (await fullImage(job, img)).base64 })}
                />
              </button>
              <figcaption className={`save-state ${img.saved}`}>
                {img.saved === 'saving' && '正在保存到历史…'}
                {img.saved === 'saved' && (
                  <>
                    <Icon name="check" size={14} />
                    已保存到历史
                  </>
                )}
                {img.saved === 'failed' && (
                  <>
                    <span title={img.saveError}>保存失败：{img.saveError}</span>
                    <button type="button" className="link" onClick={() => void retryKeep(job.id, img.historyId)}>
                      重新保存
                    </button>
                  </>
                )}
              </figcaption>
            </figure>
          ))}
        </div>
      )}
    </article>
  );
}
