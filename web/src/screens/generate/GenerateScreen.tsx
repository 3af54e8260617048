import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import {
  ASPECT_RATIOS,
  MODEL_SUGGESTIONS,
  QUALITIES,
  modelFamily,
  paramSupport,
  pixelSizeFor,
} from '../../lib/generation';
import { errorText } from '../../native/bridge';
import { createStore, navigate, toast, useApp, type JobInput, type RefCard } from '../../store';
import { Icon } from '../../ui/Icon';
import { DeliveryPanel } from './DeliveryCard';
import { JobCard } from './JobCard';
import { startJob } from './jobs';
import { cardSrc, cardsFromFiles, pickCards } from './refs';

interface Composer extends JobInput {
  /** taken from the settings once, then the user's own */
  seeded: boolean;
}

// Kept outside the screen so that leaving and coming back keeps what was typed, and
// written to local storage so that a reload or a crash does not lose the draft.
const DRAFT_KEY = 'quillaro.draft';
type Draft = Pick<Composer, 'prompt' | 'model' | 'aspectRatio' | 'imageSize' | 'quality' | 'seed'>;

function storedDraft(): Partial<Composer> {
  try {
    const d = JSON.parse(localStorage.getItem(DRAFT_KEY) ?? 'null') as Draft | null;
    return d && typeof d.prompt === 'string' ? { ...d, seeded: Boolean(d.model) } : {};
  } catch {
    return {};
  }
}

const composer = createStore<Composer>({
  prompt: '',
  model: '',
  aspectRatio: '1:1',
  imageSize: '2K',
  quality: '',
  seed: '',
  refs: [],
  seeded: false,
  ...storedDraft(),
});
let draftTimer: ReturnType<typeof setTimeout> | undefined;
composer.subscribe(() => {
  clearTimeout(draftTimer);
  draftTimer = setTimeout(() => {
    const { prompt, model, aspectRatio, imageSize, quality, seed } = composer.get();
    try {
      localStorage.setItem(
        DRAFT_KEY,
        JSON.stringify({ prompt, model, aspectRatio, imageSize, quality, seed } satisfies Draft),
      );
    } catch {
      /* storage full or unavailable: the draft lives in memory only */
    }
  }, 300);
});
const useComposer = () => useSyncExternalStore(composer.subscribe, composer.get);

function RefZone({ busy, onFiles, onPick }: { busy: number; onFiles: (f: File[]) => void; onPick: () => void }) {
  const refs = useComposer().refs;
  const [over, setOver] = useState(false);
  return (
    <div
      className={`drop-zone${over ? ' over' : ''}`}
      data-testid="drop-zone"
      onDragOver={(e) => {
        e.preventDefault();
        setOver(true);
      }}
      onDragLeave={() => setOver(false)}
      onDrop={(e) => {
        e.preventDefault();
        setOver(false);
        onFiles([...e.dataTransfer.files]);
      }}
    >
      {refs.map((r) => (
        <div key={r.id} className="ref-card" title={r.name}>
          <img src={cardSrc(r)} alt={r.name} />
          <span className="ref-name">{r.name}</span>
          <button
            type="button"
            className="ref-remove"
            aria-label={`移除 ${r.name}`}
            onClick={() => composer.set((c) => ({ refs: c.refs.filter((x) => x.id !== r.id) }))}
          >
            <Icon name="close" size={12} />
          </button>
        </div>
      ))}
      {busy > 0 && (
        <div className="ref-card busy" aria-label="正在处理图片">
          <span className="spinner" />
          处理中…
        </div>
      )}
      <button type="button" className="ref-add" onClick={onPick}>
        <Icon name="upload" />
        <span>{refs.length ? '添加参考图' : '拖入、粘贴（Ctrl+V）或点击选择参考图'}</span>
        <span className="muted small">支持 PNG、JPEG、WebP、HEIC</span>
      </button>
    </div>
  );
}

export function GenerateScreen() {
  const c = useComposer();
  const settings = useApp((s) => s.settings);
  const jobs = useApp((s) => s.jobs);
  const trimmed = useApp((s) => s.jobsTrimmed);
  const maskedKey = useApp((s) => s.maskedKey);
  const [busy, setBusy] = useState(0);
  const [formError, setFormError] = useState<string | null>(null);
  const promptRef = useRef<HTMLTextAreaElement>(null);

  useEffect(() => {
    if (settings && !c.seeded)
      composer.set({
        model: settings.model,
        aspectRatio: settings.aspectRatio,
        imageSize: settings.imageSize,
        seeded: true,
      });
  }, [settings, c.seeded]);

  async function addCards(load: () => Promise<{ cards: RefCard[]; errors: string[] }>) {
    setBusy((b) => b + 1);
    try {
      const { cards, errors } = await load();
      composer.set((x) => ({ refs: [...x.refs, ...cards] }));
      for (const e of errors) toast(e, 'error');
    } catch (err) {
      toast(`添加参考图失败：${errorText(err)}`, 'error');
    } finally {
      setBusy((b) => b - 1);
    }
  }

  useEffect(() => {
    const onPaste = (e: ClipboardEvent) => {
      const files = [...(e.clipboardData?.files ?? [])].filter(
        (f) => f.type.startsWith('image/') || /\.hei[cf]$/i.test(f.name),
      );
      if (!files.length) return;
      e.preventDefault();
      void addCards(() => cardsFromFiles(files));
    };
    window.addEventListener('paste', onPaste);
    return () => window.removeEventListener('paste', onPaste);
  }, []);

  const support = paramSupport(c.model);
  const family = modelFamily(c.model);

  async function submit() {
    setFormError(null);
    const error = await startJob({
      prompt: c.prompt,
      model: c.model,
      aspectRatio: c.aspectRatio,
      imageSize: c.imageSize,
      quality: c.quality,
      seed: c.seed,
      refs: c.refs,
    });
    if (error) setFormError(error);
  }

  return (
    <div className="screen generate">
      <section className="card composer">
        <label className="field">
          <span className="field-label">提示词</span>
          <textarea
            ref={promptRef}
            className="prompt-input"
            rows={4}
            value={c.prompt}
            placeholder="描述你想要的画面，或说明要如何修改参考图…"
            onChange={(e) => composer.set({ prompt: e.target.value })}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) void submit();
            }}
          />
        </label>
        <RefZone
          busy={busy}
          onFiles={(f) => void addCards(() => cardsFromFiles(f))}
          onPick={() => void addCards(pickCards)}
        />
        {support.maxReferences !== null && (
          <p className="muted small">该模型最多接受 {support.maxReferences} 张参考图。</p>
        )}
        <div className="params">
          <label className="field">
            <span className="field-label">模型</span>
            <input
              list="model-list"
              value={c.model}
              onChange={(e) => composer.set({ model: e.target.value })}
              spellCheck={false}
            />
            <datalist id="model-list">
              {MODEL_SUGGESTIONS.map((m) => (
                <option key={m} value={m} />
              ))}
            </datalist>
          </label>
          <label className="field">
            <span className="field-label">画幅比例</span>
            <select value={c.aspectRatio} onChange={(e) => composer.set({ aspectRatio: e.target.value })}>
              {ASPECT_RATIOS.map((r) => (
                <option key={r} value={r}>
                  {r === 'auto' ? '自动' : r}
                </option>
              ))}
            </select>
            {family !== 'gemini' && (
              <span className="muted small">
                {family === 'flux' && c.refs.length
                  ? '有参考图时由模型决定尺寸'
                  : `输出 ${pixelSizeFor(c.aspectRatio)}`}
              </span>
            )}
          </label>
          {support.imageSizes && (
            <label className="field">
              <span className="field-label">清晰度</span>
              <select value={c.imageSize} onChange={(e) => composer.set({ imageSize: e.target.value })}>
                {support.imageSizes.map((s) => (
                  <option key={s} value={s}>
                    {s}
                  </option>
                ))}
              </select>
            </label>
          )}
          {support.fixedImageSize && (
            <div className="field">
              <span className="field-label">清晰度</span>
              <span className="fixed-value">{support.fixedImageSize}（该模型固定）</span>
            </div>
          )}
          {support.quality && (
            <label className="field">
              <span className="field-label">质量</span>
              <select value={c.quality} onChange={(e) => composer.set({ quality: e.target.value })}>
                {QUALITIES.map((q) => (
                  <option key={q.value} value={q.value}>
                    {q.label}
                  </option>
                ))}
              </select>
            </label>
          )}
          {support.seed && (
            <label className="field">
              <span className="field-label">种子（可选）</span>
              <input
                inputMode="numeric"
                value={c.seed}
                placeholder="随机"
                onChange={(e) => composer.set({ seed: e.target.value })}
              />
            </label>
          )}
        </div>
        {formError && (
          <p className="form-error" role="alert">
            {formError}
            {!maskedKey && (
              <button type="button" className="link" onClick={() => navigate('settings')}>
                前往设置
              </button>
            )}
          </p>
        )}
        <div className="composer-actions">
          <span className="muted small">Ctrl+Enter 快速生成 · 生成期间可继续浏览其他页面或开始新任务</span>
          <button type="button" className="btn primary" onClick={() => void submit()}>
            <Icon name="spark" />
            生成
          </button>
        </div>
      </section>
      <section className="jobs" aria-label="生成任务">
        {jobs.length === 0 && !trimmed ? (
          <p className="muted empty">生成的图片会显示在这里，并自动保存到历史记录。</p>
        ) : (
          jobs.map((j) => <JobCard key={j.id} job={j} />)
        )}
        {trimmed > 0 && (
          <p className="muted small jobs-trimmed" data-testid="jobs-trimmed">
            更早的 {trimmed} 个任务已收起，作品都在历史记录中。
            <button type="button" className="link" onClick={() => navigate('history')}>
              查看历史记录
            </button>
          </p>
        )}
      </section>
      <DeliveryPanel />
    </div>
  );
}
