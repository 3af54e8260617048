import { describe, expect, it } from 'vitest';
import { preparationFor } from '../../lib/images';
import { draftToPrefs, toDraft, unsavedFields } from './prefs';

const draft = {
  baseUrl: 'https://gw.example.com',
  model: 'gemini-3.1-flash-image-preview',
  aspectRatio: '1:1',
  imageSize: '2K',
  refQuality: 'standard',
  theme: 'dark',
  customMaxEdge: '',
  customJpegQ: '',
  customKeepAlpha: null,
};

describe('settings form', () => {
  it('cleans the base URL and model and leaves empty custom values absent', () => {
    expect(draftToPrefs({ ...draft, baseUrl: ' https://gw.example.com/// ', model: ' gpt-image-1 ' })).toEqual({
      ...draft,
      baseUrl: 'https://gw.example.com',
      model: 'gpt-image-1',
      customMaxEdge: null,
      customJpegQ: null,
    });
  });

  it('reads the custom reference values as numbers', () => {
    const prefs = draftToPrefs({
      ...draft,
      refQuality: 'custom',
      customMaxEdge: '1600',
      customJpegQ: '85',
      customKeepAlpha: false,
    });
    expect(prefs).toMatchObject({ customMaxEdge: 1600, customJpegQ: 85, customKeepAlpha: false });
  });

  it.each([
    ['a base URL without scheme', { baseUrl: 'gw.example.com' }, '接口地址无效'],
    ['a base URL of another scheme', { baseUrl: 'ftp://gw.example.com' }, '必须以 https:// 开头'],
    ['an empty model', { model: '  ' }, '默认模型不能为空'],
    ['a fractional edge', { customMaxEdge: '100.5' }, '64 到 65535'],
    ['an edge past 16 bits', { customMaxEdge: '70000' }, '64 到 65535'],
    ['a JPEG quality out of range', { customJpegQ: '150' }, '10 到 100'],
  ])('refuses %s', (_name, over, text) => {
    expect(draftToPrefs({ ...draft, ...over })).toContain(text);
  });
});

describe('what the form has not saved yet', () => {
  const saved = {
    baseUrl: 'https://gw.example.com',
    model: 'gemini-3.1-flash-image-preview',
    aspectRatio: '1:1',
    imageSize: '2K',
    refQuality: 'custom',
    theme: 'system',
    customMaxEdge: 1600,
    customJpegQ: 85,
    customKeepAlpha: null,
    historyDir: '/data/历史',
    defaultHistoryDir: '/opt/quillaro-studio/history',
  };
  it.each([
    ['nothing typed', {}, false, []],
    ['only a key typed', {}, true, ['API Key']],
    ['a key and the address, in screen order', { baseUrl: 'https://other.example.com' }, true, ['API Key', '接口地址']],
    ['custom values as typed', { customMaxEdge: '1600 ', customJpegQ: '90' }, false, ['最长边', 'JPEG 质量']],
    [
      'the same values typed again count as saved',
      { customMaxEdge: '1600', model: 'gemini-3.1-flash-image-preview' },
      false,
      [],
    ],
  ])('%s', (_name, over, keyTyped, fields) => {
    expect(unsavedFields({ ...toDraft(saved), ...over }, saved, keyTyped)).toEqual(fields);
  });
});

describe('reference preparation', () => {
  it.each([
    ['standard', {}, { maxEdge: 2048, jpegQuality: 0.9 }],
    ['original keeps the size', { refQuality: 'original' }, { maxEdge: null }],
    [
      'custom quality in percent',
      { refQuality: 'custom', customMaxEdge: 1600, customJpegQ: 85 },
      { maxEdge: 1600, jpegQuality: 0.85 },
    ],
    ['custom edge 0 means no limit', { refQuality: 'custom', customMaxEdge: 0 }, { maxEdge: null }],
    ['an unknown value acts as standard', { refQuality: 'weird' }, { maxEdge: 2048 }],
  ])('%s', (_name, over, expected) => {
    const q = { refQuality: 'standard', customMaxEdge: null, customJpegQ: null, customKeepAlpha: null, ...over };
    expect(preparationFor(q)).toMatchObject(expected);
  });
});
