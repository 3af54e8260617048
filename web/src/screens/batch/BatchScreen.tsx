import { useState, useSyncExternalStore } from 'react';
import { errorText } from '../../native/bridge';
import { DragOutImage } from '../../ui/DragOutImage';
import { Icon } from '../../ui/Icon';
import { MaterialsPanel } from './MaterialsPanel';
import { LABELS, counts, isComplete, planItems, type ItemState } from './plan';
import {
  changeOutputRoot,
  createTemplate,
  openOutput,
  outputRootOf,
  pickRoot,
  scan,
  session,
  setMode,
  start,
  stop,
} from './session';

const useSession = () => useSyncExternalStore(session.subscribe, session.get);

const STATES: Record<ItemState, string> = {
  waiting: '等待中',
  running: '出图中',
  done: '已完成',
  failed: '失败',
  stopped: '已停止',
  skipped: '已跳过',
};

export function BatchScreen() {
  const s = useSession();
  const [materials, setMaterials] = useState(false);
  const l = LABELS[s.mode];
  const plan = s.scan ? planItems(s.scan, s.mode) : [];
  const c = s.run ? counts(s.run) : null;
  const outputRoot = outputRootOf(s);
  const resumable = s.run && !isComplete(s.run) && s.run.items.some((i) => i.state !== 'waiting');
  const failed = s.run?.items.filter((i) => i.state === 'failed').length ?? 0;
  const current = s.run?.items.find((i) => i.state === 'running');

  return (
    <div className="screen tool batch">
      <header className="tool-head">
        <h2 className="section-title">批量试穿</h2>
        <p className="muted">
          一件物品一个文件夹：选好文件夹，软件会按每张{l.second}各出一张{l.output}，并按物品分文件夹保存。
        </p>
        <div className="segmented" role="radiogroup" aria-label="模式">
          {(['tryon', 'design4view'] as const).map((m) => (
            <button
              key={m}
              type="button"
              role="radio"
              aria-checked={s.mode === m}
              className={s.mode === m ? 'active' : ''}
              disabled={s.running}
              onClick={() => setMode(m)}
            >
              {m === 'tryon' ? '批量试穿' : '视角仿绘'}
            </button>
          ))}
        </div>
      </header>

      <section className="card batch-source">
        <div className="inline">
          <span className="field-label">批次文件夹</span>
          <span className="mono path" data-testid="batch-root">
            {s.root ?? '尚未选择'}
          </span>
          <span className="job-spacer" />
          <button type="button" className="btn small primary" disabled={s.running} onClick={() => void pickRoot()}>
            <Icon name="folder" size={14} />
            选择文件夹
          </button>
          <button
            type="button"
            className="btn small"
            disabled={s.running || !s.root || s.scanning}
            onClick={() => void scan()}
          >
            <Icon name="retry" size={14} />
            重新扫描
          </button>
          <button type="button" className="btn small" disabled={s.running} onClick={() => void createTemplate()}>
            创建示例文件夹
          </button>
          <button
            type="button"
            className="btn small ghost"
            aria-expanded={materials}
            onClick={() => setMaterials((m) => !m)}
          >
            {materials ? '收起素材' : '用素材准备文件夹…'}
          </button>
        </div>
        {materials && (
          <MaterialsPanel
            mode={s.mode}
            disabled={s.running}
            onReady={(root) => {
              setMaterials(false);
              void scan(root);
            }}
          />
        )}
        {s.scanning && (
          <p className="muted" role="status">
            <span className="spinner" />
            正在扫描文件夹…
          </p>
        )}
        {s.scanError && (
          <p className="form-error" role="alert">
            {s.scanError}
          </p>
        )}
        {s.scan && (
          <>
            {s.scan.notes.length > 0 && (
              <ul className="batch-notes" aria-label="扫描提示">
                {s.scan.notes.map((n, i) => (
                  <li key={i}>{n}</li>
                ))}
              </ul>
            )}
            <table className="batch-table" aria-label="识别到的物品">
              <thead>
                <tr>
                  <th>物品</th>
                  <th>{l.product}</th>
                  <th>{l.second}</th>
                  <th>出图张数</th>
                </tr>
              </thead>
              <tbody>
                {plan.map((p) => (
                  <tr key={p.dir} data-item={p.name}>
                    <td>{p.name}</td>
                    <td>{p.product.length}</td>
                    <td>{p.usesShared ? `${p.second.length}（${l.shared}）` : p.second.length}</td>
                    <td>{p.product.length ? p.second.length : 0}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </>
        )}
      </section>

      {s.scan && (
        <section className="card batch-run">
          <div className="inline">
            <span className="field-label">图片存放路径</span>
            <span className="mono path" data-testid="output-path">
              {s.run?.batchDir ?? outputRoot}
            </span>
            <span className="job-spacer" />
            <button type="button" className="btn small" disabled={s.running} onClick={() => void changeOutputRoot()}>
              更换
            </button>
            <button type="button" className="btn small" onClick={() => void openOutput()}>
              <Icon name="folder" size={14} />
              打开文件夹
            </button>
          </div>
          <details className="batch-options">
            <summary>提示词与模型</summary>
            <label className="field">
              <span className="field-label">提示词</span>
              <textarea
                rows={3}
                aria-label="批量提示词"
                value={s.prompt[s.mode]}
                disabled={s.running}
                onChange={(e) => session.set({ prompt: { ...s.prompt, [s.mode]: e.target.value } })}
              />
            </label>
            <label className="field">
              <span className="field-label">模型（留空用设置里的默认模型）</span>
              <input
                aria-label="批量模型"
                value={s.model}
                disabled={s.running}
                onChange={(e) => session.set({ model: e.target.value })}
                spellCheck={false}
              />
            </label>
          </details>
          {s.formError && (
            <p className="form-error" role="alert">
              {s.formError}
            </p>
          )}
          <div className="tool-actions">
            {c && (
              <span className="muted" role="status" data-testid="batch-progress">
                已出 {c.saved} / {c.outputs} 张 · 完成 {c.done} 件 · 失败 {c.failed} 件
                {c.skipped ? ` · 跳过 ${c.skipped} 件` : ''}
                {current ? ` · 正在处理「${current.name}」` : ''}
              </span>
            )}
            <span className="job-spacer" />
            <button type="button" className="btn" disabled={s.running || !failed} onClick={() => void start('failed')}>
              <Icon name="retry" />
              重试失败的物品
            </button>
            {s.running ? (
              <button
                type="button"
                className="btn primary"
                title="点击停止"
                disabled={s.stopping}
                onClick={() => void stop()}
                data-testid="batch-toggle"
              >
                <span className="spinner" />
                {s.stopping ? '正在停止…' : '批量中…'}
              </button>
            ) : (
              <button
                type="button"
                className="btn primary"
                onClick={() => void start('all').catch((err) => session.set({ formError: errorText(err) }))}
                data-testid="batch-toggle"
              >
                <Icon name="spark" />
                {resumable ? '开始批量（接着跑）' : '开始批量'}
              </button>
            )}
          </div>
          {c && (
            <div
              className="progress"
              role="progressbar"
              aria-label="批量进度"
              aria-valuemin={0}
              aria-valuemax={c.outputs}
              aria-valuenow={c.saved}
            >
              <span style={{ width: `${c.outputs ? (100 * c.saved) / c.outputs : 0}%` }} />
            </div>
          )}
          {s.run && (
            <table className="batch-table results" aria-label="结果">
              <thead>
                <tr>
                  <th>物品</th>
                  <th>状态</th>
                  <th>已出图</th>
                  <th>原因</th>
                  <th>图片</th>
                </tr>
              </thead>
              <tbody>
                {s.run.items.map((it) => (
                  <tr key={it.name} data-result={it.name} data-state={it.state}>
                    <td>{it.name}</td>
                    <td>
                      <span className={`status-dot ${it.state}`} />
                      {STATES[it.state]}
                    </td>
                    <td>
                      {it.outputs.filter((p) => p !== null).length} / {it.outputs.length}
                    </td>
                    <td className="reason">{it.reason ?? ''}</td>
                    <td className="thumbs">
                      {(s.previews[it.name] ?? []).map((p) => (
                        <DragOutImage
                          key={p.path}
                          src={p.src}
                          alt={p.name}
                          title={`${p.path}（可拖到其他程序中）`}
                          fileName={p.name}
                          source={() => ({ path: p.path })}
                        />
                      ))}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </section>
      )}
    </div>
  );
}
