// The page's shared state: a small store that screens read through hooks.
import { useSyncExternalStore } from 'react';
import type { GeneratedImage, ReferenceImage, SettingsReply } from './native/types';

export type Route =
  'home' | 'generate' | 'history' | 'matting' | 'upscale' | 'photo' | 'canvas' | 'batch' | 'settings' | 'about';
export type Material = 'fx-dwm' | 'fx-glass' | null;

export interface RefCard {
  id: string;
  name: string;
  /** the prepared image that is sent */
  image: ReferenceImage;
  thumb: string;
}

export interface JobImage extends GeneratedImage {
  /**
   * an object URL of a smaller JPEG for the result grid, released when the card goes; the
   * full image (`base64`) is dropped once it is in the history
   */
  preview: string;
  historyId: string;
  saved: 'saving' | 'saved' | 'failed';
  saveError?: string;
}

/** What the user asks for: the prompt, the model, its parameters and the references. */
export interface JobInput {
  prompt: string;
  model: string;
  aspectRatio: string;
  imageSize: string;
  quality: string;
  /** the seed as typed; empty for none */
  seed: string;
  refs: RefCard[];
}

export interface Job extends JobInput {
  id: string;
  label: string;
  /** the size the request asked for, as the history records it; null when the model chose */
  requestedSize: string | null;
  feature: string;
  status: 'running' | 'done' | 'failed' | 'cancelled';
  startedAt: number;
  elapsedMs: number | null;
  images: JobImage[];
  error: string | null;
  statusCode: number | null;
  /** the provider's usage record, kept for a later retry of saving */
  usage: unknown;
}

/** One image of the large-image view: held by the page, or read when it is shown. */
export interface LightboxImage {
  /** the name it is shown and proposed for saving under */
  name: string;
  image?: { mimeType: string; base64: string };
  load?: () => Promise<{ mimeType: string; base64: string }>;
  /** a small stand-in shown until the full image is there */
  preview?: () => string;
}

export interface Toast {
  id: number;
  kind: 'info' | 'ok' | 'error';
  text: string;
}

export interface AppState {
  route: Route;
  railCollapsed: boolean;
  settings: SettingsReply | null;
  maskedKey: string | null;
  systemDark: boolean;
  material: Material;
  reduceTransparency: boolean;
  jobs: Job[];
  /** how many finished cards went to keep the workspace small; their images are in the history */
  jobsTrimmed: number;
  sessionId: string;
  historyVersion: number;
  lightbox: { images: LightboxImage[]; index: number } | null;
  /** an entry the history screen opens in its detail panel when it is shown */
  historyFocus: { feature: string; id: string } | null;
  toasts: Toast[];
}

type Listener = () => void;

export function createStore<T>(initial: T) {
  let state = initial;
  const listeners = new Set<Listener>();
  return {
    get: () => state,
    set(update: Partial<T> | ((s: T) => Partial<T>)) {
      state = { ...state, ...(typeof update === 'function' ? update(state) : update) };
      for (const l of listeners) l();
    },
    subscribe(l: Listener) {
      listeners.add(l);
      return () => listeners.delete(l);
    },
  };
}

const RAIL_KEY = 'quillaro.railCollapsed';
function storedRail(): boolean {
  try {
    return localStorage.getItem(RAIL_KEY) === '1';
  } catch {
    return false;
  }
}

export function setRailCollapsed(collapsed: boolean): void {
  store.set({ railCollapsed: collapsed });
  try {
    localStorage.setItem(RAIL_KEY, collapsed ? '1' : '0');
  } catch {
    /* the choice just isn't remembered */
  }
}

const media = (q: string) => typeof matchMedia !== 'undefined' && matchMedia(q).matches;

export const store = createStore<AppState>({
  route: 'home',
  railCollapsed: storedRail(),
  settings: null,
  maskedKey: null,
  systemDark: media('(prefers-color-scheme: dark)'),
  material: null,
  reduceTransparency: media('(prefers-reduced-transparency: reduce)'),
  jobs: [],
  jobsTrimmed: 0,
  sessionId: crypto.randomUUID(),
  historyVersion: 0,
  lightbox: null,
  historyFocus: null,
  toasts: [],
});

export function useApp<S>(select: (s: AppState) => S): S {
  return useSyncExternalStore(store.subscribe, () => select(store.get()));
}

let toastId = 1;
export function toast(text: string, kind: Toast['kind'] = 'info'): void {
  const id = toastId++;
  store.set((s) => ({ toasts: [...s.toasts, { id, kind, text }] }));
  setTimeout(() => store.set((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) })), kind === 'error' ? 8000 : 3500);
}

export const navigate = (route: Route) => store.set({ route });

export function resolvedDark(s: Pick<AppState, 'settings' | 'systemDark'>): boolean {
  const theme = s.settings?.theme ?? 'system';
  return theme === 'dark' || (theme !== 'light' && s.systemDark);
}

export function openLightbox(images: LightboxImage[], index = 0): void {
  store.set({ lightbox: { images, index } });
}
