// What each provider form of the gateway understands, and the request the page sends.
import type { GenerateRequest, ReferenceImage } from '../native/types';

export type ModelFamily = 'gemini' | 'openai' | 'flux';

/** The same test the native side uses to pick the provider form. */
export function modelFamily(model: string): ModelFamily {
  const m = model.trim();
  if (m.startsWith('gpt-image') || m.startsWith('chatgpt-image')) return 'openai';
  if (m.startsWith('flux-')) return 'flux';
  return 'gemini';
}

export const MODEL_SUGGESTIONS = [
  'gemini-3.1-flash-image-preview',
  'gemini-2.5-flash-image',
  'gemini-3.1-flash-lite-image',
  'gpt-image-1',
  'flux-kontext-pro',
  'flux-2-klein',
  'flux-dev',
];

export const ASPECT_RATIOS = ['auto', '1:1', '2:3', '3:2', '3:4', '4:3', '4:5', '5:4', '9:16', '16:9', '21:9'];
export const IMAGE_SIZES = ['1K', '2K', '4K'];
export const QUALITIES = [
  { value: '', label: '默认' },
  { value: 'low', label: '低' },
  { value: 'medium', label: '中' },
  { value: 'high', label: '高' },
];

/** The pixel size the OpenAI-style and FLUX forms send for an aspect ratio. */
export function pixelSizeFor(aspectRatio: string): string {
  if (['9:16', '2:3', '4:5'].some((r) => aspectRatio.includes(r))) return '1024x1536';
  if (['16:9', '3:2', '21:9'].some((r) => aspectRatio.includes(r))) return '1536x1024';
  return '1024x1024';
}

export interface ParamSupport {
  /** image size classes the model takes; null: the model fixes or ignores it */
  imageSizes: string[] | null;
  fixedImageSize: string | null;
  quality: boolean;
  seed: boolean;
  maxReferences: number | null;
}

export function paramSupport(model: string): ParamSupport {
  const m = model.trim();
  switch (modelFamily(m)) {
    case 'openai':
      return { imageSizes: null, fixedImageSize: null, quality: !m.includes('-all'), seed: false, maxReferences: null };
    case 'flux':
      return {
        imageSizes: null,
        fixedImageSize: null,
        quality: false,
        seed: false,
        maxReferences: m.startsWith('flux-kontext') ? 1 : m.includes('klein') ? 4 : 8,
      };
    default:
      if (m === 'gemini-2.5-flash-image')
        return { imageSizes: null, fixedImageSize: null, quality: false, seed: true, maxReferences: null };
      if (m === 'gemini-3.1-flash-lite-image')
        return { imageSizes: null, fixedImageSize: '1K', quality: false, seed: true, maxReferences: null };
      return { imageSizes: IMAGE_SIZES, fixedImageSize: null, quality: false, seed: true, maxReferences: null };
  }
}

export interface GenerationParams {
  baseUrl: string;
  model: string;
  prompt: string;
  aspectRatio: string;
  imageSize: string;
  quality: string;
  /** the seed as typed; empty for none */
  seed: string;
  references: ReferenceImage[];
}

export type Built = { ok: true; request: GenerateRequest } | { ok: false; error: string };

const SEED_MAX = 18446744073709551615n;

/** Checks what the user entered and builds the request; the key is added last. */
export function buildGenerateRequest(p: GenerationParams, apiKey: string | null): Built {
  if (!apiKey?.trim()) return { ok: false, error: '尚未设置 API Key，请先到「设置」中填写。' };
  const baseUrl = p.baseUrl.trim();
  if (!/^https?:\/\/[^/\s]+/i.test(baseUrl))
    return { ok: false, error: '接口地址无效：请填写以 https:// 开头的地址。' };
  if (!p.model.trim()) return { ok: false, error: '请选择或填写模型名称。' };
  if (!p.prompt.trim()) return { ok: false, error: '请输入提示词。' };
  const support = paramSupport(p.model);
  if (support.maxReferences !== null && p.references.length > support.maxReferences)
    return { ok: false, error: `该模型最多接受 ${support.maxReferences} 张参考图（当前 ${p.references.length} 张）。` };
  let seed: number | null = null;
  const seedText = p.seed.trim();
  if (support.seed && seedText) {
    if (!/^\d+$/.test(seedText) || BigInt(seedText) > SEED_MAX) return { ok: false, error: '种子必须是非负整数。' };
    if (!Number.isSafeInteger(Number(seedText)))
      return { ok: false, error: '种子过大：请填写不超过 9007199254740991 的整数。' };
    seed = Number(seedText);
  }
  const request: GenerateRequest = {
    baseUrl,
    apiKey: apiKey.trim(),
    model: p.model.trim(),
    prompt: p.prompt,
    aspectRatio: p.aspectRatio || null,
    imageSize: support.fixedImageSize ?? (support.imageSizes ? p.imageSize || null : null),
    quality: support.quality && p.quality ? p.quality : null,
    seed,
    referenceImages: p.references,
  };
  return { ok: true, request };
}

/**
 * The size a history entry records for a request: the size class sent, or for the forms
 * that send a pixel size the size sent; nothing when the model chose (FLUX with references).
 */
export function recordedImageSize(
  request: Pick<GenerateRequest, 'model' | 'aspectRatio' | 'imageSize' | 'referenceImages'>,
): string | undefined {
  switch (modelFamily(request.model)) {
    case 'openai':
      return pixelSizeFor(request.aspectRatio ?? '');
    case 'flux':
      return request.referenceImages?.length ? undefined : pixelSizeFor(request.aspectRatio ?? '');
    default:
      return request.imageSize ?? undefined;
  }
}

/** A failure with its HTTP status, unless the text already names it (the Gemini-style texts do). */
export function failureText(error: string, statusCode: number | null): string {
  if (!statusCode || new RegExp(`(^|\\D)${statusCode}(\\D|$)`).test(error)) return error;
  return `${error}\n（HTTP ${statusCode}）`;
}
