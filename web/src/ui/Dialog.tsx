import { useEffect, useRef, type ReactNode } from 'react';
import { Layer } from './Layer';

export function Dialog({
  title,
  children,
  actions,
  onClose,
}: {
  title: string;
  children: ReactNode;
  actions: ReactNode;
  onClose: () => void;
}) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && onClose();
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  // Focus moves into the dialog and goes back where it was when the dialog closes.
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    box.current?.focus();
    return () => before?.focus?.();
  }, []);
  return (
    <Layer modal>
      <div className="modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
        <div className="modal card" role="dialog" aria-modal="true" aria-label={title} tabIndex={-1} ref={box}>
          <h3 className="modal-title">{title}</h3>
          <div className="modal-body">{children}</div>
          <div className="modal-actions">{actions}</div>
        </div>
      </div>
    </Layer>
  );
}
