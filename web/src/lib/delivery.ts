// Reading a stored result from the delivery service: the byte envelope of the direct
// read, and what each failure kind means to the user.
import type { DeliveryError, DeliveryErrorKind, DirectResultMeta } from '../native/types';

export interface Envelope {
  meta: DirectResultMeta;
  image: Uint8Array;
}

const MAGIC = 'QLR1';
const MAX_META = 614400;

/** Splits the "QLR1" envelope into its metadata and image bytes; a malformed one is an error text. */
export function parseEnvelope(buffer: ArrayBuffer): Envelope | { error: string } {
  const bytes = new Uint8Array(buffer);
  if (bytes.length < 8 || String.fromCharCode(...bytes.subarray(0, 4)) !== MAGIC)
    return { error: '结果数据格式无效：缺少文件头' };
  const metaLength = new DataView(buffer).getUint32(4, true);
  if (metaLength > MAX_META || 8 + metaLength > bytes.length) return { error: '结果数据格式无效：元数据长度越界' };
  let meta: DirectResultMeta;
  try {
    meta = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes.subarray(8, 8 + metaLength)));
  } catch {
    return { error: '结果数据格式无效：元数据无法解析' };
  }
  const image = bytes.subarray(8 + metaLength);
  if (typeof meta.byteLength !== 'number' || image.length !== meta.byteLength)
    return { error: '结果数据格式无效：图片长度与元数据不符' };
  return { meta, image };
}

const KIND_TEXT: Record<DeliveryErrorKind, string> = {
  validation: '请求参数未通过校验，或同时进行的传输过多',
  timeout: '等待结果超时',
  network: '网络连接失败',
  http: '存储服务返回错误',
  integrity: '收到的数据不完整或校验失败',
  slow: '传输过慢，已中止',
  cancelled: '已取消',
};

export function isDeliveryError(e: unknown): e is DeliveryError {
  return (
    !!e &&
    typeof e === 'object' &&
    typeof (e as DeliveryError).kind === 'string' &&
    (e as DeliveryError).kind in KIND_TEXT
  );
}

export function deliveryErrorText(e: unknown): string {
  if (isDeliveryError(e)) {
    const base = KIND_TEXT[e.kind];
    return e.kind === 'http' && e.statusCode != null ? `${base}（HTTP ${e.statusCode}）` : base;
  }
  return typeof e === 'string' ? e : String(e);
}

export const STAGE_TEXT: Record<string, string> = {
  connecting: '正在连接',
  response_headers: '已收到响应',
  first_byte: '开始接收',
  downloading: '正在接收',
  body_complete: '接收完成，正在校验',
  validated: '校验通过',
};

export function bytesToBase64(bytes: Uint8Array): string {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

export function base64ToBytes(b64: string): Uint8Array {
  const s = atob(b64);
  const out = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
  return out;
}
