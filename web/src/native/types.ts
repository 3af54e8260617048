// Records that cross the boundary to native code, with the keys the native side reads.

export interface ReferenceImage {
  mimeType: string;
  /** standard base64, no data: prefix */
  data: string;
}

export interface GenerateRequest {
  baseUrl: string;
  apiKey: string;
  model: string;
  prompt: string;
  aspectRatio?: string | null;
  imageSize?: string | null;
  quality?: string | null;
  seed?: number | null;
  referenceImages?: ReferenceImage[];
}

export interface GeneratedImage {
  mimeType: string;
  base64: string;
}

export interface GenerateResult {
  ok: boolean;
  cancelled: boolean;
  images: GeneratedImage[];
  finishReason: string | null;
  usage: unknown;
  modelVersion: string | null;
  responseId: string | null;
  error: string | null;
  statusCode: number | null;
  elapsedMs: number;
}

export interface BackdropReport {
  applied: boolean;
  build: number;
  transparency: boolean | null;
  tint: string;
  reason: string;
}

export interface SettingsPrefs {
  baseUrl: string;
  model: string;
  aspectRatio: string;
  imageSize: string;
  refQuality: string;
  theme: string;
  customMaxEdge: number | null;
  customJpegQ: number | null;
  customKeepAlpha: boolean | null;
}

export interface LoadedSettings extends SettingsPrefs {
  historyDir: string | null;
  defaultHistoryDir: string;
}

/** What choose_history_dir and reset_history_dir copied into the new history folder. */
export interface HistoryDirChange {
  dir: string;
  /** feature folders whose history came along; "" is the old folder's own top level */
  copied: string[];
  /** feature folders left out: the new folder already had history there */
  kept: string[];
  images: number;
}

export interface InputThumb {
  label: string;
  thumbBase64: string;
}

export interface HistoryEntry {
  id: string;
  tsMs: number;
  prompt: string;
  model: string;
  aspectRatio: string;
  imageSize: string;
  seed: number | null;
  mimeType: string;
  fileName: string;
  refCount: number;
  feature: string;
  sessionId: string | null;
  jobLabel: string | null;
  usage: unknown;
  thumbBase64: string;
  elapsedMs: number | null;
  inputThumbs: InputThumb[] | null;
}

export interface SaveHistoryRequest {
  id: string;
  prompt: string;
  model: string;
  aspectRatio?: string;
  imageSize?: string;
  seed?: number;
  mimeType: string;
  imageBase64: string;
  refCount: number;
  feature: string;
  sessionId?: string;
  jobLabel?: string;
  usage?: unknown;
  thumbBase64: string;
  elapsedMs?: number;
  inputThumbs?: InputThumb[];
  preserveExisting?: boolean;
}

export interface BatchItem {
  fileName: string;
  feature: string;
}

export interface ImageFile {
  name: string;
  mimeType: string;
  base64: string;
}

export interface DownloadRequest {
  transferId: string;
  requestId: string;
  ownerId: string;
  index: number;
  mimeType: string;
  byteLength: number;
  sha256: string;
  urls: string[];
  timeoutMs: number;
}

export interface DirectRequest {
  transferId: string;
  requestId: string;
  url: string;
  token: string;
  anonKey: string;
  timeoutMs: number;
  slowFailover?: boolean;
}

export interface TransferProgress {
  attempt: number;
  receivedBytes: number;
  totalBytes: number;
  stage: string;
}

export interface DeliveryTiming {
  stage: string;
  receivedBytes: number;
  totalBytes: number;
  elapsedMs: number;
  serverQueryMs?: number;
  serverImageMs?: number;
}

export type DeliveryErrorKind = 'validation' | 'timeout' | 'network' | 'http' | 'integrity' | 'slow' | 'cancelled';

export interface DeliveryError {
  kind: DeliveryErrorKind;
  statusCode: number | null;
}

export interface DownloadResult {
  base64: string;
  mimeType: string;
  byteLength: number;
  sha256: string;
  attempt: number;
  elapsedMs: number;
}

export interface MattingModel {
  id: string;
  name: string;
  files: string[];
  diskDir: string | null;
}

export interface MattingEngine {
  id: string;
  name: string;
  command: string;
  args: string[];
  models: MattingModel[];
  notes: string;
}

export interface MattingModelStatus {
  id: string;
  name: string;
  installed: boolean;
  bytes: number;
  missing: string[];
  dir: string;
}

export interface MattingRequest {
  input?: string;
  inputBase64?: string;
  inputMime?: string;
  engineId: string;
  model?: string;
  provider?: string;
}

export interface MattingResult {
  mimeType: string;
  base64: string;
  engine: string;
  model: string;
  elapsedMs: number;
}

export interface UpscaleRequest {
  mimeType: string;
  base64: string;
  model?: string;
  outScale?: number;
  gpu?: number;
  tile?: number;
}

export interface UpscaleResult {
  ok: boolean;
  cancelled: boolean;
  mimeType: string;
  base64: string;
  elapsedMs: number;
  error: string | null;
}

export interface ImageFileMeta {
  name: string;
  width: number;
  height: number;
  bytes: number;
}

export interface ExportItem {
  fileName: string;
  mimeType: string;
  imageBase64: string;
}

export interface BatchSku {
  name: string;
  dir: string;
  itemFiles: string[];
  modelFiles: string[];
  mainFiles: string[];
  refFiles: string[];
}

export interface BatchScanResult {
  root: string;
  sharedModelFiles: string[];
  skus: BatchSku[];
  notes: string[];
  sharedRefFiles: string[];
}

export interface MaterializeFile {
  fileName: string;
  mimeType: string;
  imageBase64: string;
}

export interface MaterializeGroup {
  name: string;
  product: MaterializeFile[];
  second: MaterializeFile[];
}
