import { useRef, type ImgHTMLAttributes } from 'react';
import { errorText } from '../native/bridge';
import { native } from '../native/commands';
import { toast } from '../store';

/** What a drag hands to the other program: a file on disk, or bytes the page holds. */
export type DragSource = { path: string } | { base64: string };

// A press must move this far before it counts as a drag, so that a click stays a click.
const DRAG_THRESHOLD_PX = 5;

/**
 * An image that can be dragged out of the window into another program. The native
 * drag starts while the button is still held; the page's own drag-and-drop is not
 * involved, so drops into the window keep working as before.
 */
export function DragOutImage({
  fileName,
  source,
  ...img
}: ImgHTMLAttributes<HTMLImageElement> & { fileName: string; source: () => DragSource | Promise<DragSource> | null }) {
  const press = useRef<{ x: number; y: number; started: boolean } | null>(null);
  return (
    <img
      {...img}
      draggable={false}
      data-drag-out={fileName}
      onMouseDown={(e) => {
        img.onMouseDown?.(e);
        if (e.button === 0) press.current = { x: e.clientX, y: e.clientY, started: false };
      }}
      onMouseUp={(e) => {
        img.onMouseUp?.(e);
        press.current = null;
      }}
      onMouseLeave={(e) => {
        img.onMouseLeave?.(e);
        // Leaving with the button held is the start of a drag as well.
        if (press.current && !press.current.started && e.buttons & 1) void begin();
        press.current = null;
      }}
      onMouseMove={(e) => {
        img.onMouseMove?.(e);
        const p = press.current;
        if (!p || p.started || !(e.buttons & 1)) return;
        if (Math.hypot(e.clientX - p.x, e.clientY - p.y) >= DRAG_THRESHOLD_PX) void begin();
      }}
    />
  );

  async function begin() {
    if (press.current) press.current.started = true;
    try {
      const from = await source();
      if (from) await native.startImageDrag({ fileName, ...from });
    } catch (err) {
      toast(`拖出图片失败：${errorText(err)}`, 'error');
    }
  }
}
