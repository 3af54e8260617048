import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { placeMenu, placeSubmenu, type Point } from '../lib/placement';
import { Layer } from './Layer';

export interface MenuItem {
  label: string;
  onSelect?: () => void;
  danger?: boolean;
  disabled?: boolean;
  children?: MenuItem[];
}

const viewSize = () => ({ width: window.innerWidth, height: window.innerHeight });

/** Sets an element's fixed position once its size is known (before it is painted). */
function usePlacement(place: (size: { width: number; height: number }) => Point, deps: unknown[]) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const at = place({ width: el.offsetWidth, height: el.offsetHeight });
    el.style.setProperty('left', `${at.x}px`);
    el.style.setProperty('top', `${at.y}px`);
    el.style.setProperty('visibility', 'visible');
  }, deps);
  return ref;
}

function Submenu({ item, anchor, onClose }: { item: MenuItem; anchor: HTMLElement; onClose: () => void }) {
  const ref = usePlacement((size) => placeSubmenu(anchor.getBoundingClientRect(), size, viewSize()), [anchor]);
  return (
    <div className="context-menu context-submenu" role="menu" ref={ref}>
      {item.children!.map((c) => (
        <button
          key={c.label}
          type="button"
          role="menuitem"
          className="context-item"
          disabled={c.disabled}
          onClick={() => {
            onClose();
            c.onSelect?.();
          }}
        >
          {c.label}
        </button>
      ))}
    </div>
  );
}

/** A menu opened at the pointer (x, y in the window), kept inside the window. */
export function ContextMenu({
  x,
  y,
  items,
  onClose,
}: {
  x: number;
  y: number;
  items: MenuItem[];
  onClose: () => void;
}) {
  const ref = usePlacement((size) => placeMenu({ x, y }, size, viewSize()), [x, y]);
  const [open, setOpen] = useState<{ index: number; anchor: HTMLElement } | null>(null);
  useEffect(() => {
    const inside = (t: EventTarget | null) => t instanceof Node && !!ref.current?.parentElement?.contains(t);
    const close = (e: Event) => {
      if (e instanceof KeyboardEvent ? e.key === 'Escape' : !inside(e.target)) onClose();
    };
    window.addEventListener('mousedown', close);
    window.addEventListener('keydown', close);
    window.addEventListener('blur', onClose);
    window.addEventListener('resize', onClose);
    return () => {
      window.removeEventListener('mousedown', close);
      window.removeEventListener('keydown', close);
      window.removeEventListener('blur', onClose);
      window.removeEventListener('resize', onClose);
    };
  }, [onClose, ref]);
  return (
    <Layer>
      <div className="context-layer">
        <div className="context-menu" ref={ref} role="menu">
          {items.map((item, i) => (
            <button
              key={item.label}
              type="button"
              role="menuitem"
              disabled={item.disabled}
              className={`context-item${item.danger ? ' danger' : ''}${item.children ? ' has-sub' : ''}${open?.index === i ? ' open' : ''}`}
              aria-haspopup={item.children ? 'menu' : undefined}
              aria-expanded={item.children ? open?.index === i : undefined}
              onMouseEnter={(e) => setOpen(item.children ? { index: i, anchor: e.currentTarget } : null)}
              onClick={(e) => {
                if (item.children) return setOpen({ index: i, anchor: e.currentTarget });
                onClose();
                item.onSelect?.();
              }}
            >
              {item.label}
            </button>
          ))}
        </div>
        {open && <Submenu key={open.index} item={items[open.index]} anchor={open.anchor} onClose={onClose} />}
      </div>
    </Layer>
  );
}
