import { useEffect, useState } from 'react';
import { formatDuration } from '../../lib/historyGroups';
import { dataUrl, stemOf, type OpenedImage } from '../../lib/imageFiles';
import { errorText } from '../../native/bridge';
import { native } from '../../native/commands';
import type { MattingEngine, ModelStatus, MattingResult } from '../../native/types';
import { Icon } from '../../ui/Icon';
import { ImageSource, ResultFigure, RuntimeMissing, useTicker } from '../../ui/ToolParts';

const PROVIDERS = [
  { value: 'cpu', label: 'CPU（兼容性最好）' },
  { value: 'dml', label: 'GPU 加速' },
];

const formatBytes = (n: number) => (n >= 1 << 20 ? `${(n / (1 << 20)).toFixed(1)} MB` : `${Math.round(n / 1024)} KB`);

function statusIndex(engines: MattingEngine[], engine: MattingEngine, modelId: string): number {
  let before = 0;
  for (const e of engines) {
    if (e === engine) return before + e.models.findIndex((m) => m.id === modelId);
    before += e.models.length;
  }
  return -1;
}

export function MattingScreen() {
  const [engines, setEngines] = useState<MattingEngine[] | null>(null);
  const [status, setStatus] = useState<ModelStatus[]>([]);
  const [engineId, setEngineId] = useState('');
  const [modelId, setModelId] = useState('');
  const [provider, setProvider] = useState('cpu');
  const [image, setImage] = useState<OpenedImage | null>(null);
  const [running, setRunning] = useState<number | null>(null);
  const [result, setResult] = useState<MattingResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const now = useTicker(running !== null);

  async function load() {
    try {
      const [list, models] = await Promise.all([native.mattingEngines(), native.mattingModelStatus()]);
      setEngines(list);
      setStatus(models);
      const first = list[0];
      if (first && !list.some((e) => e.id === engineId)) {
        setEngineId(first.id);
        setModelId(first.models[0]?.id ?? '');
      }
    } catch (err) {
      setEngines([]);
      setError(`读取抠图引擎失败：${errorText(err)}`);
    }
  }
  useEffect(() => void load(), []);

  const engine = engines?.find((e) => e.id === engineId) ?? null;
  const model = engine?.models.find((m) => m.id === modelId) ?? null;
  // The status list is flat over every engine's models in manifest order, so a model is found by position.
  const modelStatus = engine && model ? (status[statusIndex(engines ?? [], engine, model.id)] ?? null) : null;

  async function run() {
    if (!engine || !image) return;
    setError(null);
    setResult(null);
    setRunning(Date.now());
    try {
      const source = image.path ? { input: image.path } : { inputBase64: image.base64, inputMime: image.mimeType };
      setResult(await native.mattingImage({ request: { ...source, engineId: engine.id, model: model?.id, provider } }));
    } catch (err) {
      setError(errorText(err));
    } finally {
      setRunning(null);
    }
  }

  if (engines === null)
    return (
      <div className="screen tool">
        <p className="muted empty">正在读取抠图引擎…</p>
      </div>
    );
  const resultName = image ? `${stemOf(image.name)}-抠图.png` : '抠图.png';
  return (
    <div className="screen tool matting">
      <header className="tool-head">
        <h2 className="section-title">抠图</h2>
        <p className="muted">在本机去除图片背景，输出透明底 PNG；图片不会上传。</p>
      </header>
      {engines.length === 0 ? (
        <RuntimeMissing title="没有找到本地抠图引擎">
          <p>
            请把抠图运行组件放到程序所在文件夹中的「matting-runtime」文件夹里：引擎程序放在其中，并用同一文件夹里的
            engines.json 描述每个引擎的名称、程序路径、参数和模型文件。
          </p>
          <p className="muted small">放好后点「重新检测」，无需重启程序。</p>
          <button type="button" className="btn small" onClick={() => void load()}>
            <Icon name="retry" size={14} />
            重新检测
          </button>
        </RuntimeMissing>
      ) : (
        <section className="card tool-options">
          <label className="field">
            <span className="field-label">引擎</span>
            <select
              aria-label="引擎"
              value={engineId}
              onChange={(e) => {
                setEngineId(e.target.value);
                setModelId(engines.find((x) => x.id === e.target.value)?.models[0]?.id ?? '');
              }}
            >
              {engines.map((e) => (
                <option key={e.id} value={e.id}>
                  {e.name}
                </option>
              ))}
            </select>
            {engine?.notes && <span className="muted small">{engine.notes}</span>}
          </label>
          <label className="field">
            <span className="field-label">模型</span>
            <select
              aria-label="模型"
              value={modelId}
              onChange={(e) => setModelId(e.target.value)}
              disabled={!engine?.models.length}
            >
              {engine?.models.length ? (
                engine.models.map((m) => (
                  <option key={m.id} value={m.id}>
                    {m.name}
                  </option>
                ))
              ) : (
                <option value="">引擎自带</option>
              )}
            </select>
          </label>
          <label className="field">
            <span className="field-label">运行方式</span>
            <select aria-label="运行方式" value={provider} onChange={(e) => setProvider(e.target.value)}>
              {PROVIDERS.map((p) => (
                <option key={p.value} value={p.value}>
                  {p.label}
                </option>
              ))}
            </select>
          </label>
          {modelStatus && (
            <div className={`model-status ${modelStatus.installed ? 'ok' : 'missing'}`} data-testid="model-status">
              {modelStatus.installed ? (
                <span>
                  <Icon name="check" size={14} />
                  模型已就绪（{formatBytes(modelStatus.bytes)}）
                </span>
              ) : (
                <>
                  <span>缺少模型文件：{modelStatus.missing.join('、')}</span>
                  <span className="muted small">
                    请放到 <span className="mono path">{modelStatus.dir}</span>
                  </span>
                </>
              )}
            </div>
          )}
        </section>
      )}
      <ImageSource
        image={image}
        onImage={(img) => {
          setImage(img);
          setResult(null);
          setError(null);
        }}
        hint="支持 PNG、JPEG、WebP、BMP"
        disabled={running !== null}
      />
      <div className="tool-actions">
        {running !== null && (
          <span className="muted" role="status">
            <span className="spinner" />
            正在抠图… {formatDuration(now - running)}
          </span>
        )}
        <span className="job-spacer" />
        <button
          type="button"
          className="btn primary"
          disabled={!engine || !image || running !== null}
          onClick={() => void run()}
        >
          <Icon name="scissors" />
          开始抠图
        </button>
      </div>
      {error && (
        <pre className="job-error" role="alert">
          {error}
        </pre>
      )}
      {(image || result) && (
        <div className="compare">
          {image && (
            <figure className="compare-cell">
              <figcaption className="muted small">原图</figcaption>
              <img src={dataUrl(image)} alt="原图" />
            </figure>
          )}
          {result && (
            <ResultFigure
              checker
              testId="matting-result"
              image={result}
              fileName={resultName}
              caption={`抠图结果 · ${result.engine}${result.model ? ` · ${result.model}` : ''} · ${formatDuration(result.elapsedMs)}`}
            />
          )}
        </div>
      )}
    </div>
  );
}
