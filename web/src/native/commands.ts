// One typed wrapper per native command; the argument names live here and nowhere else.
import type { Bridge } from './bridge';
import type {
  BackdropReport, BatchItem, BatchScanResult, DeliveryTiming, DirectRequest, DownloadRequest, DownloadResult,
  ExportItem, GenerateRequest, GenerateResult, HistoryDirChange, HistoryEntry, ImageFile, ImageFileMeta, LoadedSettings,
  MaterializeFile, MaterializeGroup, MattingEngine, MattingModelStatus, MattingRequest, MattingResult,
  SaveHistoryRequest, SettingsPrefs, TransferProgress, UpscaleRequest, UpscaleResult,
} from './types';

/** The batch commands' mode: "design4view" is view-copy, anything else try-on. */
export type BatchMode = 'tryon' | 'design4view';
const batchMode = (mode: BatchMode) => (mode === 'design4view' ? 'design4view' : null);

let bridge: Bridge | null = null;

export function setBridge(b: Bridge): void {
  bridge = b;
}

function current(): Bridge {
  if (!bridge) throw new Error('native bridge not set');
  return bridge;
}

const invoke = <T>(name: string, args?: Record<string, unknown>) => current().invoke<T>(name, args);

/** Runs a call with a progress channel that is closed once the call settles. */
async function withChannel<T, E>(onEvent: ((event: E) => void) | undefined, run: (channel: string) => Promise<T>): Promise<T> {
  const channel = current().channel((payload) => onEvent?.((typeof payload === 'string' ? JSON.parse(payload) : payload) as E));
  try {
    return await run(channel.value);
  } finally {
    channel.close();
  }
}

export const native = {
  generateImage: (request: GenerateRequest) => invoke<GenerateResult>('generate_image', { request }),
  cancelGeneration: () => invoke<null>('cancel_generation'),

  downloadSavedImage: (request: DownloadRequest, onProgress?: (e: TransferProgress) => void) =>
    withChannel(onProgress, (ch) => invoke<DownloadResult>('download_saved_image', { request, onProgress: ch })),
  cancelSavedImageDownload: (transferId: string) => invoke<null>('cancel_saved_image_download', { transferId }),
  readDirectResultBytes: (request: DirectRequest, onProgress?: (e: DeliveryTiming) => void) =>
    withChannel(onProgress, (ch) => current().invokeBytes('read_direct_result_bytes', { request, onProgress: ch })),

  applyWindowGlass: (enable: boolean, dark: boolean) => invoke<BackdropReport>('apply_window_glass', { enable, dark }),
  showMainWindow: () => invoke<null>('show_main_window'),

  settingsLoad: () => invoke<LoadedSettings>('settings_load'),
  settingsSavePrefs: (prefs: SettingsPrefs) => invoke<null>('settings_save_prefs', { prefs }),
  chooseHistoryDir: () => invoke<HistoryDirChange | null>('choose_history_dir'),
  resetHistoryDir: () => invoke<HistoryDirChange>('reset_history_dir'),

  historyRecent: (limit: number) => invoke<HistoryEntry[]>('history_recent', { limit }),
  historyLoad: (feature: string) => invoke<HistoryEntry[]>('history_load', { feature }),
  historyReadImage: (feature: string, fileName: string) =>
    invoke<{ mimeType: string; base64: string }>('history_read_image', { feature, fileName }),
  historySave: (request: SaveHistoryRequest) => invoke<null>('history_save', { request }),
  historyDelete: (feature: string, id: string, fileName: string) =>
    invoke<null>('history_delete', { feature, request: { id, fileName } }),
  historyMove: (id: string, from: string, to: string) => invoke<null>('history_move', { request: { id, from, to } }),
  historyBatchDownload: (items: BatchItem[]) => invoke<string | null>('history_batch_download', { items }),

  saveImage: (mimeType: string, imageBase64: string, suggestedName: string) =>
    invoke<string | null>('save_image', { mimeType, imageBase64, suggestedName }),
  readImageFile: (path: string) => invoke<ImageFile>('read_image_file', { path }),
  pickImageFiles: () => invoke<string[]>('pick_image_files'),
  pickImageDir: () => invoke<string | null>('pick_image_dir'),
  listImageFiles: (dir: string) => invoke<string[]>('list_image_files', { dir }),
  imageFileMeta: (path: string) => invoke<ImageFileMeta>('image_file_meta', { path }),
  exportImages: (folderName: string, items: ExportItem[]) => invoke<string | null>('export_images', { folderName, items }),
  /** A drag of a file (path) or of bytes the page holds (base64); answers once the drag has begun. */
  startImageDrag: (fileName: string, source: { base64: string } | { path: string }) =>
    invoke<null>('start_image_drag', { fileName, ...source }),

  mattingEngines: () => invoke<MattingEngine[]>('matting_engines'),
  mattingModelStatus: () => invoke<MattingModelStatus[]>('matting_model_status'),
  mattingImage: (request: MattingRequest) => invoke<MattingResult>('matting_image', { request }),
  upscaleImage: (request: UpscaleRequest) => invoke<UpscaleResult>('upscale_image', { request }),
  cancelUpscale: () => invoke<null>('cancel_upscale'),

  savePhotoMetadataCopy: (directory: string, suggestedName: string, imageBase64: string) =>
    invoke<string>('save_photo_metadata_copy', { directory, suggestedName, imageBase64 }),
  savePhotoMetadataAs: (imageBase64: string, suggestedName: string) =>
    invoke<string | null>('save_photo_metadata_as', { imageBase64, suggestedName }),
  canvasSaveDocument: (document: string, suggestedName: string) =>
    invoke<string | null>('canvas_save_document', { document, suggestedName }),

  batchScan: (root: string, mode: BatchMode) => invoke<BatchScanResult>('batch_scan', { root, mode: batchMode(mode) }),
  batchCreateTemplate: (root: string, mode: BatchMode) => invoke<string>('batch_create_template', { root, mode: batchMode(mode) }),
  batchPickFolder: (title: string) => invoke<string | null>('batch_pick_folder', { title }),
  batchOpenDir: (path: string) => invoke<null>('batch_open_dir', { path }),
  batchMaterialize: (root: string, folder: string, mode: BatchMode, groups: MaterializeGroup[], shared: MaterializeFile[]) =>
    invoke<string>('batch_materialize', { root, folder, mode: batchMode(mode), groups, shared }),
  batchSaveOutput: (dir: string, fileName: string, mimeType: string, imageBase64: string) =>
    invoke<string>('batch_save_output', { dir, fileName, mimeType, imageBase64 }),

  window: {
    minimize: () => invoke<null>('plugin:window|minimize'),
    toggleMaximize: () => invoke<null>('plugin:window|toggle_maximize'),
    close: () => invoke<null>('plugin:window|close'),
    startDragging: () => invoke<null>('plugin:window|start_dragging'),
    isMaximized: () => invoke<boolean>('plugin:window|is_maximized'),
  },
  openUrl: (url: string) => invoke<null>('plugin:opener|open_url', { url }),
};
