import { lazy, Suspense, type ComponentType } from 'react';
import { AboutScreen } from './screens/about/AboutScreen';
import { GenerateScreen } from './screens/generate/GenerateScreen';
import { HistoryScreen } from './screens/history/HistoryScreen';
import { HomeScreen } from './screens/home/HomeScreen';
import { SettingsScreen } from './screens/settings/SettingsScreen';
import { SideRail } from './screens/shell/SideRail';
import { TitleBar } from './screens/shell/TitleBar';
import { useApp, type Route } from './store';
import { Lightbox } from './ui/Lightbox';
import { Toasts } from './ui/Toasts';

// The tool screens load on first use, so that the main script stays small.
const MattingScreen = lazy(() => import('./screens/matting/MattingScreen').then((m) => ({ default: m.MattingScreen })));
const UpscaleScreen = lazy(() => import('./screens/upscale/UpscaleScreen').then((m) => ({ default: m.UpscaleScreen })));
const PhotoMetaScreen = lazy(() =>
  import('./screens/photo/PhotoMetaScreen').then((m) => ({ default: m.PhotoMetaScreen })),
);
const CanvasScreen = lazy(() => import('./screens/canvas/CanvasScreen').then((m) => ({ default: m.CanvasScreen })));
const BatchScreen = lazy(() => import('./screens/batch/BatchScreen').then((m) => ({ default: m.BatchScreen })));

const SCREENS: Record<Route, ComponentType> = {
  home: HomeScreen,
  generate: GenerateScreen,
  history: HistoryScreen,
  matting: MattingScreen,
  upscale: UpscaleScreen,
  photo: PhotoMetaScreen,
  canvas: CanvasScreen,
  batch: BatchScreen,
  settings: SettingsScreen,
  about: AboutScreen,
};

const TITLES: Record<Route, string> = {
  home: '首页',
  generate: '生成与改图',
  history: '历史记录',
  matting: '抠图',
  upscale: '高清放大',
  photo: '照片信息',
  canvas: '画布',
  batch: '批量试穿',
  settings: '设置',
  about: '关于与帮助',
};

export function App() {
  const route = useApp((s) => s.route);
  const Screen = SCREENS[route];
  return (
    <div className="app">
      <div className="glass-layer" aria-hidden="true" />
      <TitleBar />
      <div className="app-body">
        <SideRail />
        <main className="main-area" aria-label={TITLES[route]} data-screen={route}>
          <h1 className="sr-only">{TITLES[route]}</h1>
          <Suspense fallback={<p className="muted empty">正在打开…</p>}>
            <Screen />
          </Suspense>
        </main>
      </div>
      <Lightbox />
      <Toasts />
    </div>
  );
}
