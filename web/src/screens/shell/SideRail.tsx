import { navigate, setRailCollapsed, useApp, type Route } from '../../store';
import { Icon } from '../../ui/Icon';

const MAIN: { route: Route; label: string; icon: string }[] = [
  { route: 'home', label: '首页', icon: 'home' },
  { route: 'generate', label: '生成与改图', icon: 'spark' },
  { route: 'history', label: '历史记录', icon: 'history' },
];

const TOOLS: { route: Route; label: string; icon: string }[] = [
  { route: 'matting', label: '抠图', icon: 'scissors' },
  { route: 'upscale', label: '高清放大', icon: 'expand' },
  { route: 'photo', label: '照片信息', icon: 'camera' },
  { route: 'canvas', label: '画布', icon: 'canvas' },
  { route: 'batch', label: '批量试穿', icon: 'shirt' },
];

export function SideRail() {
  const route = useApp((s) => s.route);
  const collapsed = useApp((s) => s.railCollapsed);
  const running = useApp((s) => s.jobs.filter((j) => j.status === 'running').length);
  const item = (r: Route, label: string, icon: string, badge?: number) => (
    <button
      key={r}
      type="button"
      className={`rail-item${route === r ? ' active' : ''}`}
      onClick={() => navigate(r)}
      title={collapsed ? label : undefined}
      aria-current={route === r ? 'page' : undefined}
      data-route={r}
    >
      <Icon name={icon} />
      <span className="rail-label">{label}</span>
      {badge ? (
        <span className="rail-badge" aria-label={`${badge} 个任务进行中`}>
          {badge}
        </span>
      ) : null}
    </button>
  );
  return (
    <nav className={`rail${collapsed ? ' collapsed' : ''}`} aria-label="主导航">
      <div className="rail-group">
        {MAIN.map((m) => item(m.route, m.label, m.icon, m.route === 'generate' ? running : undefined))}
      </div>
      <div className="rail-group">{TOOLS.map((t) => item(t.route, t.label, t.icon))}</div>
      <div className="rail-spacer" />
      <div className="rail-group">
        {item('settings', '设置', 'settings')}
        {item('about', '关于与帮助', 'info')}
        <button
          type="button"
          className="rail-item"
          onClick={() => setRailCollapsed(!collapsed)}
          aria-label={collapsed ? '展开侧栏' : '收起侧栏'}
          title={collapsed ? '展开侧栏' : '收起侧栏'}
        >
          <Icon name={collapsed ? 'chevronRight' : 'chevronLeft'} />
          <span className="rail-label">收起侧栏</span>
        </button>
      </div>
    </nav>
  );
}
