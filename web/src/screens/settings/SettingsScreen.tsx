import { useEffect, useState, useSyncExternalStore } from 'react';
import { keyStore, refreshMaskedKey } from '../../keys';
import { ASPECT_RATIOS, IMAGE_SIZES, MODEL_SUGGESTIONS } from '../../lib/generation';
import { REF_QUALITY_OPTIONS } from '../../lib/images';
import { errorText } from '../../native/bridge';
import { native } from '../../native/commands';
import { featureLabel } from '../generate/jobs';
import { copiedText } from './historyCopy';
import { draftToPrefs, prefsOf, toDraft, unsavedFields, type Draft } from './prefs';
import { createStore, store, toast, useApp } from '../../store';
import { Icon } from '../../ui/Icon';

const THEMES = [
  { value: 'system', label: '跟随系统' },
  { value: 'light', label: '浅色' },
  { value: 'dark', label: '深色' },
];

// What is typed here outlives the screen: leaving and coming back keeps it, and the
// screen says what is not saved yet. The key text stays in page memory only.
const form = createStore<{ draft: Draft | null; key: string }>({ draft: null, key: '' });
const useForm = () => useSyncExternalStore(form.subscribe, form.get);

/** Encrypts and keeps a typed key; gives the failure's text, or null. */
async function keepKey(typed: string): Promise<string | null> {
  try {
    await keyStore.set(typed);
    form.set({ key: '' });
    await refreshMaskedKey();
    return null;
  } catch (err) {
    return `保存 API Key 失败：${errorText(err)}`;
  }
}

function ApiKeyField() {
  const masked = useApp((s) => s.maskedKey);
  const { key } = useForm();
  const [busy, setBusy] = useState(false);
  async function save() {
    if (!key.trim()) return toast('请输入 API Key', 'error');
    setBusy(true);
    const failure = await keepKey(key.trim());
    setBusy(false);
    toast(failure ?? 'API Key 已加密保存', failure ? 'error' : 'ok');
  }
  async function clear() {
    await keyStore.clear().catch(() => {});
    await refreshMaskedKey();
    toast('API Key 已清除');
  }
  return (
    <div className="field">
      <span className="field-label">API Key</span>
      <div className="inline">
        <input
          type="password"
          autoComplete="off"
          spellCheck={false}
          value={key}
          onChange={(e) => form.set({ key: e.target.value })}
          placeholder={masked ? `已保存：${masked}（输入新值可替换）` : '粘贴图像服务的 API Key'}
          aria-label="API Key"
        />
        <button type="button" className="btn" disabled={busy} onClick={() => void save()}>
          保存密钥
        </button>
        {masked && (
          <button type="button" className="btn ghost" onClick={() => void clear()}>
            清除
          </button>
        )}
      </div>
      <span className="muted small">
        密钥只保存在本机，加密后存放，不会写入设置文件，也不会完整显示。
        {masked && (
          <>
            当前：
            <span className="mono" data-testid="masked-key">
              {masked}
            </span>
          </>
        )}
      </span>
    </div>
  );
}

export function SettingsScreen() {
  const settings = useApp((s) => s.settings);
  const { draft, key } = useForm();
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    if (settings && !draft) form.set({ draft: toDraft(settings) });
  }, [settings, draft]);
  if (!settings || !draft)
    return (
      <div className="screen">
        <p className="muted empty">正在读取设置…</p>
      </div>
    );
  const set = (change: Partial<Draft>) => form.set((f) => ({ draft: { ...f.draft!, ...change } }));
  const unsaved = unsavedFields(draft, settings, key.trim() !== '');

  /** One save keeps everything typed: the key, then the preferences; it says what could not be kept. */
  async function save() {
    setSaving(true);
    try {
      const typed = key.trim();
      const keyFailure = typed ? await keepKey(typed) : null;
      const prefs = draftToPrefs(draft!);
      if (typeof prefs === 'string') {
        setError(
          typed && !keyFailure
            ? `API Key 已保存；其他设置未保存：${prefs}`
            : [keyFailure, prefs].filter(Boolean).join('；'),
        );
        return;
      }
      try {
        await native.settingsSavePrefs({ prefs });
      } catch (err) {
        setError([keyFailure, `保存失败：${errorText(err)}`].filter(Boolean).join('；'));
        return;
      }
      const next = { ...store.get().settings!, ...prefs };
      store.set({ settings: next });
      form.set({ draft: toDraft(next) });
      setError(keyFailure);
      if (!keyFailure) toast(typed ? '设置与 API Key 已保存' : '设置已保存', 'ok');
    } finally {
      setSaving(false);
    }
  }

  /** A theme applies at once and is kept at once, with the other preferences as they are stored. */
  async function chooseTheme(theme: string) {
    set({ theme });
    const before = store.get().settings!;
    store.set({ settings: { ...before, theme } });
    try {
      await native.settingsSavePrefs({ prefs: { ...prefsOf(before), theme } });
    } catch (err) {
      store.set({ settings: { ...store.get().settings!, theme: before.theme } });
      set({ theme: before.theme });
      toast(`保存主题失败：${errorText(err)}`, 'error');
    }
  }

  async function historyDir(action: 'choose' | 'reset') {
    try {
      const change = action === 'choose' ? await native.chooseHistoryDir() : await native.resetHistoryDir();
      if (change === null) return;
      const { dir } = change;
      store.set((s) => ({
        settings: { ...s.settings!, historyDir: action === 'choose' ? dir : null },
        historyVersion: s.historyVersion + 1,
      }));
      toast(
        `${action === 'choose' ? `历史目录已改为 ${dir}` : `已恢复默认历史目录 ${dir}`}。${copiedText(change, featureLabel)}`,
        'ok',
      );
    } catch (err) {
      toast(`更改历史目录失败：${errorText(err)}`, 'error');
    }
  }

  return (
    <div className="screen settings">
      <nav className="settings-nav" aria-label="设置分类">
        <button
          type="button"
          className="link"
          onClick={() => document.getElementById('settings-service')?.scrollIntoView({ behavior: 'smooth' })}
        >
          图像服务
        </button>
        <button
          type="button"
          className="link"
          onClick={() => document.getElementById('settings-defaults')?.scrollIntoView({ behavior: 'smooth' })}
        >
          生成默认值
        </button>
        <button
          type="button"
          className="link"
          onClick={() => document.getElementById('settings-look')?.scrollIntoView({ behavior: 'smooth' })}
        >
          外观
        </button>
        <button
          type="button"
          className="link"
          onClick={() => document.getElementById('settings-storage')?.scrollIntoView({ behavior: 'smooth' })}
        >
          存储
        </button>
      </nav>
      <form
        className="settings-content"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <section className="card" id="settings-service">
          <h2 className="section-title">图像服务</h2>
          <ApiKeyField />
          <label className="field">
            <span className="field-label">接口地址</span>
            <input
              value={draft.baseUrl}
              onChange={(e) => set({ baseUrl: e.target.value })}
              spellCheck={false}
              placeholder="https://api.example.com"
              aria-label="接口地址"
            />
          </label>
          <label className="field">
            <span className="field-label">默认模型</span>
            <input
              list="settings-models"
              value={draft.model}
              onChange={(e) => set({ model: e.target.value })}
              spellCheck={false}
              aria-label="默认模型"
            />
            <datalist id="settings-models">
              {MODEL_SUGGESTIONS.map((m) => (
                <option key={m} value={m} />
              ))}
            </datalist>
          </label>
        </section>
        <section className="card" id="settings-defaults">
          <h2 className="section-title">生成默认值</h2>
          <div className="params">
            <label className="field">
              <span className="field-label">画幅比例</span>
              <select
                value={draft.aspectRatio}
                onChange={(e) => set({ aspectRatio: e.target.value })}
                aria-label="默认画幅比例"
              >
                {ASPECT_RATIOS.map((r) => (
                  <option key={r} value={r}>
                    {r === 'auto' ? '自动' : r}
                  </option>
                ))}
              </select>
            </label>
            <label className="field">
              <span className="field-label">清晰度</span>
              <select
                value={draft.imageSize}
                onChange={(e) => set({ imageSize: e.target.value })}
                aria-label="默认清晰度"
              >
                {IMAGE_SIZES.map((s) => (
                  <option key={s} value={s}>
                    {s}
                  </option>
                ))}
              </select>
            </label>
            <label className="field">
              <span className="field-label">参考图质量</span>
              <select
                value={draft.refQuality}
                onChange={(e) => set({ refQuality: e.target.value })}
                aria-label="参考图质量"
              >
                {REF_QUALITY_OPTIONS.map((o) => (
                  <option key={o.value} value={o.value}>
                    {o.label}
                  </option>
                ))}
              </select>
            </label>
          </div>
          {draft.refQuality === 'custom' && (
            <div className="params">
              <label className="field">
                <span className="field-label">最长边（像素）</span>
                <input
                  inputMode="numeric"
                  value={draft.customMaxEdge}
                  placeholder="不缩放"
                  onChange={(e) => set({ customMaxEdge: e.target.value })}
                />
              </label>
              <label className="field">
                <span className="field-label">JPEG 质量（10–100）</span>
                <input
                  inputMode="decimal"
                  value={draft.customJpegQ}
                  placeholder="90"
                  onChange={(e) => set({ customJpegQ: e.target.value })}
                />
              </label>
              <label className="field checkbox">
                <input
                  type="checkbox"
                  checked={draft.customKeepAlpha ?? true}
                  onChange={(e) => set({ customKeepAlpha: e.target.checked })}
                />
                <span>保留透明背景</span>
              </label>
            </div>
          )}
        </section>
        <section className="card" id="settings-look">
          <h2 className="section-title">外观</h2>
          <div className="segmented" role="radiogroup" aria-label="主题">
            {THEMES.map((t) => (
              <button
                type="button"
                key={t.value}
                role="radio"
                aria-checked={draft.theme === t.value}
                className={draft.theme === t.value ? 'active' : ''}
                onClick={() => void chooseTheme(t.value)}
              >
                {t.label}
              </button>
            ))}
          </div>
        </section>
        <section className="card" id="settings-storage">
          <h2 className="section-title">存储</h2>
          <div className="field">
            <span className="field-label">历史目录</span>
            <span className="mono path" data-testid="history-dir">
              {settings.historyDir ?? settings.defaultHistoryDir}
            </span>
            <span className="muted small">
              {settings.historyDir ? '自定义目录' : '默认目录（程序所在位置）'}。更换目录时，现有历史会复制到新目录。
            </span>
            <div className="inline">
              <button type="button" className="btn" onClick={() => void historyDir('choose')}>
                <Icon name="folder" size={14} />
                选择目录…
              </button>
              <button
                type="button"
                className="btn ghost"
                disabled={!settings.historyDir}
                onClick={() => void historyDir('reset')}
              >
                恢复默认
              </button>
            </div>
          </div>
        </section>
        {error && (
          <p className="form-error" role="alert">
            {error}
          </p>
        )}
        <div className="settings-actions">
          {unsaved.length > 0 && (
            <span className="muted small unsaved" role="status" data-testid="unsaved">
              尚未保存：{unsaved.join('、')}
            </span>
          )}
          <button
            type="button"
            className="btn ghost"
            onClick={() => {
              form.set({ draft: toDraft(settings), key: '' });
              setError(null);
            }}
          >
            还原
          </button>
          <button type="submit" className="btn primary" disabled={saving}>
            保存设置
          </button>
        </div>
      </form>
    </div>
  );
}
