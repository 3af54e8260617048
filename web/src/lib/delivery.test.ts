import { describe, expect, it } from 'vitest';
import { base64ToBytes, bytesToBase64, deliveryErrorText, parseEnvelope } from './delivery';

function envelope(meta: object | string, image: number[], magic = 'QLR1', lengthOverride?: number): ArrayBuffer {
  const metaBytes = new TextEncoder().encode(typeof meta === 'string' ? meta : JSON.stringify(meta));
  const out = new Uint8Array(8 + metaBytes.length + image.length);
  out.set(new TextEncoder().encode(magic), 0);
  new DataView(out.buffer).setUint32(4, lengthOverride ?? metaBytes.length, true);
  out.set(metaBytes, 8);
  out.set(image, 8 + metaBytes.length);
  return out.buffer;
}

const meta = { status: 200, requestId: 'r', json: null, mimeType: 'image/png', byteLength: 3 };

describe('result envelope', () => {
  it('splits metadata and image bytes', () => {
    const parsed = parseEnvelope(envelope(meta, [1, 2, 3]));
    expect('meta' in parsed && parsed.meta.mimeType).toBe('image/png');
    expect('image' in parsed && [...parsed.image]).toEqual([1, 2, 3]);
  });

  it('reads a JSON-form answer without image bytes', () => {
    const parsed = parseEnvelope(
      envelope({ ...meta, status: 202, json: '{"pending":true}', mimeType: null, byteLength: 0 }, []),
    );
    expect('meta' in parsed && parsed.meta.json).toBe('{"pending":true}');
  });

  it.each([
    ['a wrong magic', envelope(meta, [1, 2, 3], 'QLR2'), '缺少文件头'],
    ['a metadata length past the end', envelope(meta, [1, 2, 3], 'QLR1', 9999), '元数据长度越界'],
    ['metadata that is not JSON', envelope('{oops', []), '元数据无法解析'],
    ['fewer image bytes than announced', envelope(meta, [1, 2]), '图片长度与元数据不符'],
    ['a truncated header', new Uint8Array([81, 76, 82]).buffer, '缺少文件头'],
  ])('refuses %s', (_name, buffer, text) => {
    const parsed = parseEnvelope(buffer);
    expect('error' in parsed && parsed.error).toContain(text);
  });
});

describe('delivery error texts', () => {
  it.each([
    [{ kind: 'http', statusCode: 403 }, '存储服务返回错误（HTTP 403）'],
    [{ kind: 'slow', statusCode: null }, '传输过慢，已中止'],
    [{ kind: 'cancelled', statusCode: null }, '已取消'],
    [{ kind: 'integrity', statusCode: null }, '收到的数据不完整或校验失败'],
    [
      'invalid args `request` for command `read_direct_result_bytes`: missing field `url`',
      'invalid args `request` for command `read_direct_result_bytes`: missing field `url`',
    ],
  ])('%j', (error, text) => expect(deliveryErrorText(error)).toBe(text));
});

it('base64 round trip keeps every byte value', () => {
  const bytes = Uint8Array.from({ length: 70000 }, (_, i) => i % 256);
  expect(base64ToBytes(bytesToBase64(bytes))).toEqual(bytes);
});
