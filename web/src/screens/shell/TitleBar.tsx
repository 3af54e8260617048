import { useEffect, useState } from 'react';
import { errorText } from '../../native/bridge';
import { windowControls } from '../../native/window';
import { toast } from '../../store';
import { Icon } from '../../ui/Icon';
import { LOGO } from '../../ui/logo.generated';

const run = (op: () => Promise<unknown>) => op().catch((err) => toast(`窗口操作失败：${errorText(err)}`, 'error'));

/** The title bar of the undecorated window: drag to move, double-click to maximise. */
export function TitleBar() {
  const [maximized, setMaximized] = useState(false);
  useEffect(() => {
    const check = () => windowControls.isMaximized().then(setMaximized, () => {});
    check();
    window.addEventListener('resize', check);
    return () => window.removeEventListener('resize', check);
  }, []);
  return (
    <header className="titlebar">
      <div
        className="titlebar-drag"
        onMouseDown={(e) => {
          if (e.button !== 0) return;
          // The second press of a double click toggles; a move drag started by the
          // first press holds the pointer, so no dblclick event would follow.
          if (e.detail === 2) void run(windowControls.toggleMaximize);
          else if (e.detail === 1) void run(windowControls.startDragging);
        }}
      >
        <img
          className="titlebar-logo"
          src={LOGO.titlebar.src}
          srcSet={LOGO.titlebar.srcSet}
          width={LOGO.titlebar.size}
          height={LOGO.titlebar.size}
          alt=""
        />
        <span className="titlebar-title">Quillaro Studio</span>
      </div>
      <div className="titlebar-controls">
        <button
          type="button"
          className="titlebar-btn"
          aria-label="最小化"
          title="最小化"
          onClick={() => void run(windowControls.minimize)}
        >
          <Icon name="minimize" size={16} />
        </button>
        <button
          type="button"
          className="titlebar-btn"
          aria-label={maximized ? '还原' : '最大化'}
          title={maximized ? '还原' : '最大化'}
          onClick={() => void run(windowControls.toggleMaximize)}
        >
          <Icon name="maximize" size={14} />
        </button>
        <button
          type="button"
          className="titlebar-btn close"
          aria-label="关闭"
          title="关闭"
          onClick={() => void run(windowControls.close)}
        >
          <Icon name="close" size={16} />
        </button>
      </div>
    </header>
  );
}
