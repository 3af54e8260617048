import { useEffect, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

let modals = 0;

/**
 * Menus, dialogs, the lightbox and the toasts are drawn in a layer of their own at
 * the end of the document, outside every panel: a panel with a backdrop blur is the
 * containing block of each fixed element inside it, which would place them against
 * that panel instead of the window. While a `modal` layer is open the page beneath
 * it takes no pointer, key or focus.
 */
export function Layer({ children, modal = false }: { children: ReactNode; modal?: boolean }) {
  useEffect(() => {
    const page = document.getElementById('root');
    if (!modal || !page) return;
    modals += 1;
    page.inert = true;
    return () => {
      modals -= 1;
      if (modals === 0) page.inert = false;
    };
  }, [modal]);
  return createPortal(children, document.body);
}
