import { describe, expect, it } from 'vitest';
import { buildGenerateRequest, modelFamily, paramSupport, pixelSizeFor, type GenerationParams } from './generation';

const base: GenerationParams = {
  baseUrl: ' https://gw.example.com ', model: ' gemini-3.1-flash-image-preview ', prompt: '一只猫',
  aspectRatio: '16:9', imageSize: '2K', quality: 'high', seed: '', references: [],
};

describe('model family', () => {
  it.each([
    [' gpt-image-1 ', 'openai'], ['chatgpt-image-latest', 'openai'], ['GPT-IMAGE-1', 'gemini'],
    ['flux-dev', 'flux'], ['flux', 'gemini'], ['Flux-dev', 'gemini'], ['gemini-2.5-flash-image', 'gemini'],
  ])('%s → %s', (model, family) => expect(modelFamily(model)).toBe(family));
});

describe('request building', () => {
  it('trims what the native side would trim and keeps the prompt as typed', () => {
    const built = buildGenerateRequest({ ...base, prompt: '  一只猫  ' }, ' sk-1 ');
    expect(built).toEqual({
      ok: true,
      request: {
        baseUrl: 'https://gw.example.com', apiKey: 'sk-1', model: 'gemini-3.1-flash-image-preview', prompt: '  一只猫  ',
        aspectRatio: '16:9', imageSize: '2K', quality: null, seed: null, referenceImages: [],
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
    ['no key', { }, null, '尚未设置 API Key'],
    ['blank prompt', { prompt: '   ' }, 'k', '请输入提示词'],
    ['bad base URL', { baseUrl: 'gw.example.com' }, 'k', '接口地址无效'],
    ['negative seed', { seed: '-1' }, 'k', '种子必须是非负整数'],
    ['fractional seed', { seed: '1.5' }, 'k', '种子必须是非负整数'],
    ['too many references for Kontext', { model: 'flux-kontext-pro', references: [{ mimeType: 'image/png', data: 'AA==' }, { mimeType: 'image/png', data: 'AA==' }] }, 'k', '最多接受 1 张'],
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
    ['9:16', '1024x1536'], ['4:5', '1024x1536'], ['21:9', '1536x1024'], ['4:3', '1024x1024'], ['auto', '1024x1024'],
  ])('aspect %s is sent as %s by the pixel-size forms', (ratio, size) => expect(pixelSizeFor(ratio)).toBe(size));
});
