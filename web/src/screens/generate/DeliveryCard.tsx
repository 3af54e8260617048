// Waiting for a finished result held by the delivery service: progress, cancel,
// and the failure kinds in words, then the image is kept like any other result.
import { useRef, useState } from 'react';
import { base64ToBlob, extensionFor, makeThumbnail } from '../../lib/images';
import { bytesToBase64, deliveryErrorText, parseEnvelope, STAGE_TEXT } from '../../lib/delivery';
import { formatDuration } from '../../lib/historyGroups';
import { errorText } from '../../native/bridge';
import { native } from '../../native/commands';
import type { DirectRequest, DownloadRequest } from '../../native/types';
import { openLightbox, store, toast } from '../../store';
import { Icon } from '../../ui/Icon';

type Ticket = ({ kind: 'download' } & DownloadRequest) | ({ kind: 'direct' } & DirectRequest);

interface Transfer {
  ticket: Ticket;
  stage: string;
  received: number;
  total: number;
  state: 'running' | 'done' | 'failed';
  error?: string;
  image?: { mimeType: string; base64: string };
  note?: string;
  startedAt: number;
  elapsedMs?: number;
}

/** Reads a pasted ticket: a stored-result download (with urls) or a direct read (with url). */
export function parseTicket(text: string): Ticket | string {
  let value: Record<string, unknown>;
  try {
    value = JSON.parse(text);
  } catch {
    return '取件信息不是有效的 JSON';
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return '取件信息必须是 JSON 对象';
  const transferId = typeof value.transferId === 'string' && value.transferId ? value.transferId : crypto.randomUUID();
  if (Array.isArray(value.urls)) return { kind: 'download', ...(value as unknown as DownloadRequest), transferId };
  if (typeof value.url === 'string') return { kind: 'direct', ...(value as unknown as DirectRequest), transferId };
  return '取件信息缺少 urls（存储链接）或 url（交付地址）';
}

export function DeliveryCard({ transfer, onCancel }: { transfer: Transfer; onCancel: () => void }) {
  const pct = transfer.total > 0 ? Math.min(100, (transfer.received / transfer.total) * 100) : 0;
  return (
    <article className={`card delivery-card ${transfer.state}`} aria-busy={transfer.state === 'running'}>
      <header className="job-head">
        <span
          className={`status-dot ${transfer.state === 'running' ? 'running' : transfer.state === 'done' ? 'done' : 'failed'}`}
        />
        <strong>{transfer.ticket.kind === 'download' ? '下载已存结果' : '读取交付结果'}</strong>
        <span className="job-status">
          {transfer.state === 'running'
            ? (STAGE_TEXT[transfer.stage] ?? '等待服务响应')
            : transfer.state === 'done'
              ? '已完成'
              : '失败'}
        </span>
        <span className="job-spacer" />
        {transfer.state === 'running' && (
          <button type="button" className="btn small" onClick={onCancel}>
            <Icon name="stop" size={14} />
            取消
          </button>
        )}
      </header>
      {transfer.state === 'running' && (
        <div
          className="progress"
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.round(pct)}
        >
          <span style={{ width: `${pct}%` }} />
        </div>
      )}
      <p className="muted small">
        {transfer.total > 0
          ? `${(transfer.received / 1024).toFixed(0)} / ${(transfer.total / 1024).toFixed(0)} KB`
          : '尚未开始接收'}
        {transfer.elapsedMs != null && ` · 用时 ${formatDuration(transfer.elapsedMs)}`}
      </p>
      {transfer.error && (
        <pre className="job-error" role="alert">
          {transfer.error}
        </pre>
      )}
      {transfer.note && <pre className="job-error muted">{transfer.note}</pre>}
      {transfer.image && (
        <button
          type="button"
          className="result-image"
          onClick={() =>
            openLightbox([{ name: `结果.${extensionFor(transfer.image!.mimeType)}`, image: transfer.image! }])
          }
        >
          <img src={`data:${transfer.image.mimeType};base64,${transfer.image.base64}`} alt="交付结果" />
        </button>
      )}
    </article>
  );
}

export function DeliveryPanel() {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const [transfers, setTransfers] = useState<Transfer[]>([]);
  const live = useRef(new Map<string, Transfer>());

  const update = (id: string, change: Partial<Transfer>) => {
    const next = { ...live.current.get(id)!, ...change };
    live.current.set(id, next);
    setTransfers([...live.current.values()].reverse());
  };

  async function keep(id: string, image: { mimeType: string; base64: string }) {
    try {
      await native.historySave({
        request: {
          id: `delivery-${id}`,
          prompt: '（交付服务取回的结果）',
          model: '交付服务',
          mimeType: image.mimeType,
          imageBase64: image.base64,
          refCount: 0,
          feature: 'generate',
          sessionId: store.get().sessionId,
          jobLabel: '取回结果',
          thumbBase64: await makeThumbnail(base64ToBlob(image.base64, image.mimeType)),
          preserveExisting: true,
        },
      });
      store.set((s) => ({ historyVersion: s.historyVersion + 1 }));
    } catch (err) {
      toast(`结果未能保存到历史：${errorText(err)}`, 'error');
    }
  }

  async function start() {
    const ticket = parseTicket(text);
    if (typeof ticket === 'string') return setProblem(ticket);
    setProblem(null);
    const id = ticket.transferId;
    const { kind, ...request } = ticket;
    update(id, {
      ticket,
      stage: 'connecting',
      received: 0,
      total: kind === 'download' ? (ticket as DownloadRequest).byteLength : 0,
      state: 'running',
      startedAt: Date.now(),
    });
    try {
      let image: { mimeType: string; base64: string } | undefined;
      if (kind === 'download') {
        const r = await native.downloadSavedImage({
          request: request as DownloadRequest,
          onProgress: (e) => update(id, { stage: e.stage, received: e.receivedBytes, total: e.totalBytes }),
        });
        image = { mimeType: r.mimeType, base64: r.base64 };
        update(id, { state: 'done', elapsedMs: r.elapsedMs, received: r.byteLength });
      } else {
        const bytes = await native.readDirectResultBytes({
          request: request as DirectRequest,
          onProgress: (e) =>
            update(id, { stage: e.stage, received: e.receivedBytes, total: e.totalBytes, elapsedMs: e.elapsedMs }),
        });
        const env = parseEnvelope(bytes);
        if ('error' in env) return update(id, { state: 'failed', error: env.error });
        if (env.meta.json !== null)
          return update(id, { state: 'done', note: `服务返回（HTTP ${env.meta.status}）：\n${env.meta.json}` });
        image = { mimeType: env.meta.mimeType ?? 'image/png', base64: bytesToBase64(env.image) };
        update(id, { state: 'done', received: env.image.length });
      }
      update(id, { image });
      await keep(id, image);
    } catch (err) {
      update(id, {
        state: 'failed',
        error: deliveryErrorText(err),
        elapsedMs: Date.now() - live.current.get(id)!.startedAt,
      });
    }
  }

  async function cancel(id: string) {
    try {
      await native.cancelSavedImageDownload({ transferId: id });
    } catch (err) {
      toast(`取消失败：${errorText(err)}`, 'error');
    }
  }

  return (
    <section className="card delivery-panel">
      <button type="button" className="disclosure" aria-expanded={open} onClick={() => setOpen(!open)}>
        <Icon name={open ? 'chevronDown' : 'chevronRight'} size={14} />
        从交付服务取回结果
      </button>
      {open && (
        <div className="delivery-body">
          <p className="muted small">粘贴服务提供的取件信息（JSON），程序会下载并校验图片，然后保存到历史记录。</p>
          <textarea
            className="mono"
            rows={4}
            value={text}
            onChange={(e) => setText(e.target.value)}
            spellCheck={false}
            aria-label="取件信息"
          />
          {problem && (
            <p className="form-error" role="alert">
              {problem}
            </p>
          )}
          <div className="composer-actions">
            <span />
            <button type="button" className="btn" onClick={() => void start()}>
              <Icon name="download" />
              取回
            </button>
          </div>
          {transfers.map((t) => (
            <DeliveryCard key={t.ticket.transferId} transfer={t} onCancel={() => void cancel(t.ticket.transferId)} />
          ))}
        </div>
      )}
    </section>
  );
}
