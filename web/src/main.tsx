import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { refreshMaskedKey } from './keys';
import { pageFontsLoaded } from './lib/fonts';
import { createIpcBridge, errorText, setBridge } from './native/bridge';
import { native } from './native/commands';
import { SCROLL_SETTLE_MS, firstFrames, watchScrolling } from './lib/scrolling';
import type { GlassReport, SettingsReply } from './native/types';
import { resolvedDark, store, toast, type Material } from './store';
import './styles/fonts.generated.css';
import './styles/index.css';
import './styles/tools.css';

/** The system material when the window has one; otherwise the page paints its own. */
function materialFor(report: GlassReport | null): Material {
  if (!report) return null;
  if (report.applied) return 'fx-dwm';
  if (report.transparency === false) return null;
  return 'fx-glass';
}

let glassFor: boolean | null = null;
async function applyGlass(dark: boolean) {
  if (glassFor === dark) return;
  glassFor = dark;
  try {
    store.set({ material: materialFor(await native.applyWindowGlass({ enable: true, dark })) });
  } catch (err) {
    console.warn('window material unavailable:', errorText(err));
    store.set({ material: null });
  }
}

function syncRoot() {
  const s = store.get();
  const dark = resolvedDark(s);
  const root = document.documentElement;
  root.dataset.theme = dark ? 'dark' : 'light';
  root.classList.toggle('fx-dwm', s.material === 'fx-dwm');
  root.classList.toggle('fx-glass', s.material === 'fx-glass');
  void applyGlass(dark);
}
matchMedia('(prefers-color-scheme: dark)').addEventListener('change', (e) => store.set({ systemDark: e.matches }));

// No transitions while the window is being resized: they would lag behind the frame.
let sizingTimer: ReturnType<typeof setTimeout> | undefined;
window.addEventListener('resize', () => {
  document.documentElement.classList.add('window-sizing');
  clearTimeout(sizingTimer);
  sizingTimer = setTimeout(() => document.documentElement.classList.remove('window-sizing'), 180);
});

// The glass is drawn the cheap way until two frames after the first render.
let rendered = () => {};
const firstRender = new Promise<void>((done) => (rendered = done));
watchScrolling(document.documentElement, document, SCROLL_SETTLE_MS, firstRender.then(firstFrames));

// Files dropped outside a drop zone must not make the web view open them.
window.addEventListener('dragover', (e) => e.preventDefault());
window.addEventListener('drop', (e) => e.preventDefault());

const DEFAULT_SETTINGS: SettingsReply = {
  baseUrl: '',
  model: 'gemini-3.1-flash-image-preview',
  aspectRatio: '1:1',
  imageSize: '2K',
  refQuality: 'standard',
  theme: 'system',
  customMaxEdge: null,
  customJpegQ: null,
  customKeepAlpha: null,
  historyDir: null,
  defaultHistoryDir: '',
};

async function start() {
  try {
    store.set({ settings: await native.settingsLoad() });
  } catch (err) {
    toast(`读取设置失败，已使用默认设置：${errorText(err)}`, 'error');
    store.set({ settings: { ...DEFAULT_SETTINGS } });
  }
  await refreshMaskedKey();
}

/** Everything that reaches native code, once the bridge is in place. */
async function boot() {
  store.subscribe(syncRoot);
  syncRoot();

  // Shown as soon as the page runs: the entry page already paints the backdrop, and a
  // hidden window gets no animation frames, so none may be waited on before this.
  native.showMainWindow().catch((err) => console.warn('show_main_window failed:', errorText(err)));

  // Rendered once the faces of its texts are in (or a moment has passed), then the
  // settings are read.
  await pageFontsLoaded();
  const root = createRoot(document.getElementById('root')!);
  flushSync(() =>
    root.render(
      <StrictMode>
        <App />
      </StrictMode>,
    ),
  );
  rendered();
  void start();
}

// The program serves the page from its own origin, which has no port. A page on a
// loopback port is a development or test server in a plain browser: there a mock
// stands in for the native side, loaded only there, so that the entry script does
// not carry it. Anything else talks to native code for real.
const onDevServer =
  location.protocol === 'http:' && ['127.0.0.1', 'localhost'].includes(location.hostname) && location.port !== '';
if (!onDevServer) {
  const bridge = createIpcBridge();
  (window as unknown as { __ipc: { emit: (id: number, payload: unknown) => void } }).__ipc = {
    emit: (id, payload) => bridge.registry.emit(id, payload),
  };
  setBridge(bridge);
  void boot();
} else {
  void import('./native/mock').then(({ createMockBridge }) => {
    const bridge = createMockBridge();
    (window as unknown as { __mock: unknown }).__mock = bridge.controls;
    setBridge(bridge);
    void boot();
  });
}
