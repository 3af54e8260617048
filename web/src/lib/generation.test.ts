import { describe, expect, it } from 'vitest';
import {
  buildGenerateRequest,
  failureText,
  modelFamily,
  paramSupport,
  pixelSizeFor,
  recordedImageSize,
  type GenerationParams,
} from './generation';

const base: GenerationParams = {
  baseUrl: ' https://gw.example.com ',
  model: ' gemini-3.1-flash-image-preview ',
  prompt: '一只猫',
  aspectRatio: '16:9',
  imageSize: '2K',
  quality: 'high',
  seed: '',
  references: [],
};

describe('model family', () => {
  it.each([
    [' gpt-image-1 ', 'openai'],
    ['chatgpt-image-latest', 'openai'],
    ['GPT-IMAGE-1', 'gemini'],
    ['flux-dev', 'flux'],
    ['flux', 'gemini'],
    ['Flux-dev', 'gemini'],
    ['gemini-2.5-flash-image', 'gemini'],
  ])('%s → %s', (model, family) => expect(modelFamily(model)).toBe(family));
});

describe('request building', () => {
  it('trims what the native side would trim and keeps the prompt as typed', () => {
    const built = buildGenerateRequest({ ...base, prompt: '  一只猫  ' }, ' sk-1 ');
    expect(built).toEqual({
      ok: true,
      request: {
        baseUrl: 'https://gw.example.com',
        apiKey: 'sk-1',
        model: 'gemini-3.1-flash-image-preview',
        prompt: '  一只猫  ',
        aspectRatio: '16:9',
        imageSize: '2K',
        quality: null,
        seed: null,
        referenceImages: [],
      },
    });
  });

  it.each([
    ['lite model fixes the size', 'gemini-3.1-flash-lite-image', { imageSize: '1K', quality: null }],
    ['2.5 model sends no size', 'gemini-2.5-flash-image', { imageSize: null, quality: null }],
    ['OpenAI sends quality, no size class', 'gpt-image-1', { imageSize: null, quality: 'high' }],
    ['an -all model sends no quality', 'gpt-image-1-all', { imageSize: null, quality: null }],
    ['FLUX sends neither', 'flux-dev', { imageSize: null, quality: null }],
  ])('%s', (_name, model, expected) => {
    const built = buildGenerateRequest({ ...base, model }, 'k');
    expect(built.ok && built.request).toMatchObject(expected);
  });

  it.each([
    ['no key', {}, null, '尚未设置 API Key'],
    ['blank prompt', { prompt: '   ' }, 'k', '请输入提示词'],
    ['bad base URL', { baseUrl: 'gw.example.com' }, 'k', '接口地址无效'],
    ['negative seed', { seed: '-1' }, 'k', '种子必须是非负整数'],
    ['fractional seed', { seed: '1.5' }, 'k', '种子必须是非负整数'],
    [
      'too many references for Kontext',
      {
        model: 'flux-kontext-pro',
        references: [
          { mimeType: 'image/png', data: 'AA==' },
          { mimeType: 'image/png', data: 'AA==' },
        ],
      },
      'k',
      '最多接受 1 张',
    ],
  ])('refuses %s', (_name, over, key, text) => {
    const built = buildGenerateRequest({ ...base, ...over } as GenerationParams, key);
    expect(built.ok).toBe(false);
    expect(!built.ok && built.error).toContain(text);
  });

  it('sends a seed only to the form that reads it', () => {
    const gemini = buildGenerateRequest({ ...base, seed: '42' }, 'k');
    const openai = buildGenerateRequest({ ...base, model: 'gpt-image-1', seed: '42' }, 'k');
    expect(gemini.ok && gemini.request.seed).toBe(42);
    expect(openai.ok && openai.request.seed).toBeNull();
  });

  it('limits references by model', () => {
    expect(paramSupport('flux-2-klein').maxReferences).toBe(4);
    expect(paramSupport('flux-dev').maxReferences).toBe(8);
    expect(paramSupport('gemini-3.1-flash-image-preview').maxReferences).toBeNull();
  });

  it.each([
    ['9:16', '1024x1536'],
    ['4:5', '1024x1536'],
    ['21:9', '1536x1024'],
    ['4:3', '1024x1024'],
    ['auto', '1024x1024'],
  ])('aspect %s is sent as %s by the pixel-size forms', (ratio, size) => expect(pixelSizeFor(ratio)).toBe(size));
});

describe('the size a history entry records', () => {
  const ref = { mimeType: 'image/png', data: 'AA==' };
  it.each([
    [
      'gpt-image-1, square: the pixel size sent, not the size class',
      { model: 'gpt-image-1', aspectRatio: '1:1' },
      '1024x1024',
    ],
    ['gpt-image-1, portrait', { model: 'gpt-image-1', aspectRatio: '9:16' }, '1024x1536'],
    ['FLUX without references', { model: 'flux-dev', aspectRatio: '16:9' }, '1536x1024'],
    ['FLUX with a reference: the model chooses', { model: 'flux-dev', references: [ref] }, undefined],
    ['Gemini: the class sent', { imageSize: '4K' }, '4K'],
    ['the lite model: its fixed class', { model: 'gemini-3.1-flash-lite-image', imageSize: '4K' }, '1K'],
    ['the 2.5 model sends none', { model: 'gemini-2.5-flash-image' }, undefined],
  ])('%s', (_name, over, size) => {
    const built = buildGenerateRequest({ ...base, ...over }, 'k');
    expect(built.ok && recordedImageSize(built.request)).toBe(size);
  });
});

describe('a failure with its status', () => {
  it.each([
    [
      'a Gemini-style 500 names it already',
      '上游错误（500）：upstream timeout',
      500,
      '上游错误（500）：upstream timeout',
    ],
    ['a text with another number still gets the status', 'quota 5000 used', 500, 'quota 5000 used\n（HTTP 500）'],
    [
      'a text without it gets it once',
      '模型未返回图片（finishReason=SAFETY）',
      200,
      '模型未返回图片（finishReason=SAFETY）\n（HTTP 200）',
    ],
    ['no status, nothing added', '网络错误: timeout', null, '网络错误: timeout'],
  ])('%s', (_name, error, status, shown) => expect(failureText(error, status)).toBe(shown));
});
