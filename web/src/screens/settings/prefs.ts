// The settings form: what the user types, and the preferences it stands for.
import type { SettingsReply } from '../../native/types';

/** The preferences the form edits, as the loaded settings hold them and settings_save_prefs takes them. */
export type Prefs = Pick<
  SettingsReply,
  | 'baseUrl'
  | 'model'
  | 'aspectRatio'
  | 'imageSize'
  | 'refQuality'
  | 'theme'
  | 'customMaxEdge'
  | 'customJpegQ'
  | 'customKeepAlpha'
>;
export type Draft = Omit<Prefs, 'customMaxEdge' | 'customJpegQ'> & { customMaxEdge: string; customJpegQ: string };

/** The preferences a loaded settings record holds, to save again with one change. */
export const prefsOf = (s: SettingsReply): Prefs => ({
  baseUrl: s.baseUrl,
  model: s.model,
  aspectRatio: s.aspectRatio,
  imageSize: s.imageSize,
  refQuality: s.refQuality,
  theme: s.theme,
  customMaxEdge: s.customMaxEdge,
  customJpegQ: s.customJpegQ,
  customKeepAlpha: s.customKeepAlpha,
});

export function toDraft(s: SettingsReply): Draft {
  return {
    ...prefsOf(s),
    customMaxEdge: s.customMaxEdge == null ? '' : String(s.customMaxEdge),
    customJpegQ: s.customJpegQ == null ? '' : String(s.customJpegQ),
  };
}

/** Checks the form; the texts say what to fix. */
export function draftToPrefs(d: Draft): Prefs | string {
  const baseUrl = d.baseUrl.trim().replace(/\/+$/, '');
  let url: URL;
  try {
    url = new URL(baseUrl);
  } catch {
    return '接口地址无效：请填写完整地址，例如 https://api.example.com';
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') return '接口地址必须以 https:// 开头';
  if (!d.model.trim()) return '默认模型不能为空';
  let customMaxEdge: number | null = null;
  if (d.customMaxEdge.trim()) {
    const n = Number(d.customMaxEdge);
    if (!Number.isInteger(n) || n < 64 || n > 65535) return '自定义长边必须是 64 到 65535 之间的整数';
    customMaxEdge = n;
  }
  let customJpegQ: number | null = null;
  if (d.customJpegQ.trim()) {
    const q = Number(d.customJpegQ);
    if (!Number.isFinite(q) || q < 10 || q > 100) return 'JPEG 质量必须在 10 到 100 之间';
    customJpegQ = q;
  }
  return {
    baseUrl,
    model: d.model.trim(),
    aspectRatio: d.aspectRatio,
    imageSize: d.imageSize,
    refQuality: d.refQuality,
    theme: d.theme,
    customMaxEdge,
    customJpegQ,
    customKeepAlpha: d.customKeepAlpha,
  };
}

const FIELD_LABELS: Record<keyof Draft, string> = {
  baseUrl: '接口地址',
  model: '默认模型',
  aspectRatio: '画幅比例',
  imageSize: '清晰度',
  refQuality: '参考图质量',
  customMaxEdge: '最长边',
  customJpegQ: 'JPEG 质量',
  customKeepAlpha: '保留透明背景',
  theme: '主题',
};

/** What the form holds that is not saved yet, by the labels the screen shows; empty when all is saved. */
export function unsavedFields(d: Draft, saved: SettingsReply, keyTyped: boolean): string[] {
  const stored = toDraft(saved);
  const changed = (Object.keys(FIELD_LABELS) as (keyof Draft)[])
    .filter((k) => d[k] !== stored[k])
    .map((k) => FIELD_LABELS[k]);
  return keyTyped ? ['API Key', ...changed] : changed;
}
