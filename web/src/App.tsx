import type React from 'react';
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

const SCREENS: Record<Route, () => React.JSX.Element> = {
  home: HomeScreen,
  generate: GenerateScreen,
  history: HistoryScreen,
  settings: SettingsScreen,
  about: AboutScreen,
};

const TITLES: Record<Route, string> = { home: '首页', generate: '生成与改图', history: '历史记录', settings: '设置', about: '关于与帮助' };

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
          <Screen />
        </main>
      </div>
      <Lightbox />
      <Toasts />
    </div>
  );
}
