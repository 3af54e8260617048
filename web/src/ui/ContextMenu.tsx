import { useEffect, useLayoutEffect, useRef, useState } from 'react';

export interface MenuItem {
  label: string;
  onSelect?: () => void;
  danger?: boolean;
  disabled?: boolean;
  children?: MenuItem[];
}

export function ContextMenu({ x, y, items, onClose }: { x: number; y: number; items: MenuItem[]; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState({ x, y });
  const [open, setOpen] = useState<number | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    setPos({ x: Math.min(x, window.innerWidth - r.width - 8), y: Math.min(y, window.innerHeight - r.height - 8) });
  }, [x, y]);
  useEffect(() => {
    const close = (e: Event) => {
      if (e instanceof KeyboardEvent ? e.key === 'Escape' : !ref.current?.contains(e.target as Node)) onClose();
    };
    window.addEventListener('mousedown', close);
    window.addEventListener('keydown', close);
    window.addEventListener('blur', onClose);
    return () => {
      window.removeEventListener('mousedown', close);
      window.removeEventListener('keydown', close);
      window.removeEventListener('blur', onClose);
    };
  }, [onClose]);
  const setRef = (el: HTMLDivElement | null) => {
    ref.current = el;
    el?.style.setProperty('left', `${pos.x}px`);
    el?.style.setProperty('top', `${pos.y}px`);
  };
  return (
    <div className="context-menu" ref={setRef} role="menu">
      {items.map((item, i) => (
        <div key={item.label} className="context-item-wrap" onMouseEnter={() => setOpen(item.children ? i : null)}>
          <button
            type="button" role="menuitem" disabled={item.disabled}
            className={`context-item${item.danger ? ' danger' : ''}${item.children ? ' has-sub' : ''}`}
            onClick={() => {
              if (item.children) return setOpen(i);
              onClose();
              item.onSelect?.();
            }}
          >
            {item.label}
          </button>
          {item.children && open === i && (
            <div className="context-submenu" role="menu">
              {item.children.map((c) => (
                <button key={c.label} type="button" role="menuitem" className="context-item" disabled={c.disabled}
                  onClick={() => { onClose(); c.onSelect?.(); }}>
                  {c.label}
                </button>
              ))}
            </div>
          )}
        </div>
      ))}
    </div>
  );
}
