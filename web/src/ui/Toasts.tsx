import { useApp } from '../store';
import { Layer } from './Layer';

/** The newest toast, shown in the title bar; a newer one takes the place of the one before. */
export function Toasts() {
  const newest = useApp((s) => s.toasts.at(-1));
  return (
    <Layer>
      <div className="toasts" aria-live="polite">
        {newest && (
          <div key={newest.id} className={`toast ${newest.kind}`} role={newest.kind === 'error' ? 'alert' : 'status'}>
            {newest.text}
          </div>
        )}
      </div>
    </Layer>
  );
}
