import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { formatDuration } from '../../lib/historyGroups';
import { dataUrl, imagesFromFiles, pickImages, stemOf, type OpenedImage } from '../../lib/imageFiles';
import { base64ToBlob } from '../../lib/images';
import { errorText } from '../../native/bridge';
import { native } from '../../native/commands';
import type { MattingEngine } from '../../native/types';
import { createStore, toast } from '../../store';
import { Dialog } from '../../ui/Dialog';
import { Icon } from '../../ui/Icon';
import { useTicker } from '../../ui/ToolParts';
import {
  NODE_LIMIT,
  addLink,
  canAdd,
  emptyDocument,
  removeNodes,
  serialize,
  type CanvasDocument,
  type CanvasNode,
  type ImageNode,
} from './document';
import {
  GRID,
  HANDLES,
  bounds,
  fitView,
  freeSpot,
  linkLine,
  moveRect,
  placedSize,
  resizeRect,
  snap,
  toWorld,
  zoomAt,
  type Handle,
  type Point,
  type View,
} from './geometry';

// Kept outside the screen so that leaving the canvas and coming back keeps the work.
const editor = createStore<{ doc: CanvasDocument; view: View; selected: string | null; linkFrom: string | null }>({
  doc: emptyDocument(),
  view: { x: 80, y: 60, zoom: 1 },
  selected: null,
  linkFrom: null,
});
const useEditor = () => useSyncExternalStore(editor.subscribe, editor.get);
const setDoc = (change: (d: CanvasDocument) => CanvasDocument) => editor.set((s) => ({ doc: change(s.doc) }));
const updateNode = (id: string, change: Partial<CanvasNode>) =>
  setDoc((d) => ({ ...d, nodes: d.nodes.map((n) => (n.id === id ? ({ ...n, ...change } as CanvasNode) : n)) }));

type Gesture =
  | { kind: 'pan'; start: Point; view: View }
  | { kind: 'move'; id: string; start: Point; node: CanvasNode }
  | { kind: 'resize'; id: string; handle: Handle; start: Point; node: CanvasNode };

async function imageSize(img: { mimeType: string; base64: string }) {
  const bitmap = await createImageBitmap(base64ToBlob(img.base64, img.mimeType));
  const size = { w: bitmap.width, h: bitmap.height };
  bitmap.close();
  return size;
}

/** Places images in the middle of what the stage shows, each a little below the last. */
async function placeImages(images: OpenedImage[], stage: HTMLElement | null) {
  const { doc, view } = editor.get();
  if (!canAdd(doc, images.length)) return toast(`画布最多放 ${NODE_LIMIT} 个对象`, 'error');
  const centre = toWorld({ x: (stage?.clientWidth ?? 800) / 2, y: (stage?.clientHeight ?? 600) / 2 }, view);
  const nodes: ImageNode[] = [];
  for (const [i, img] of images.entries()) {
    try {
      const natural = await imageSize(img);
      const size = placedSize(natural.w, natural.h);
      const at = freeSpot([...doc.nodes, ...nodes], {
        x: centre.x - size.w / 2 + i * GRID,
        y: centre.y - size.h / 2 + i * GRID,
      });
      nodes.push({
        id: crypto.randomUUID(),
        kind: 'image',
        name: img.name,
        mimeType: img.mimeType,
        base64: img.base64,
        ...size,
        ...at,
      });
    } catch {
      toast(`无法读取图片「${img.name}」`, 'error');
    }
  }
  setDoc((d) => ({ ...d, nodes: [...d.nodes, ...nodes] }));
  if (nodes.length) editor.set({ selected: nodes[nodes.length - 1].id });
}

function CutoutDialog({ node, onClose }: { node: ImageNode; onClose: () => void }) {
  const [engines, setEngines] = useState<MattingEngine[] | null>(null);
  const [engineId, setEngineId] = useState('');
  const [started, setStarted] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const now = useTicker(started !== null);
  useEffect(() => {
    native.mattingEngines().then(
      (list) => {
        setEngines(list);
        setEngineId(list[0]?.id ?? '');
      },
      (err) => setError(errorText(err)),
    );
  }, []);
  async function run() {
    setError(null);
    setStarted(Date.now());
    try {
      const r = await native.mattingImage({
        request: { inputBase64: node.base64, inputMime: node.mimeType, engineId },
      });
      if (!canAdd(editor.get().doc)) throw `画布最多放 ${NODE_LIMIT} 个对象`;
      const cut: ImageNode = {
        ...node,
        id: crypto.randomUUID(),
        name: `${stemOf(node.name)}-抠图.png`,
        mimeType: r.mimeType,
        base64: r.base64,
        x: node.x + node.w + GRID,
      };
      // The cut-out goes beside the original, linked to it; the original stays.
      setDoc((d) => addLink({ ...d, nodes: [...d.nodes, cut] }, node.id, cut.id, crypto.randomUUID()));
      editor.set({ selected: cut.id });
      toast(`抠图完成（${formatDuration(r.elapsedMs)}）`, 'ok');
      onClose();
    } catch (err) {
      setError(errorText(err));
      setStarted(null);
    }
  }
  const busy = started !== null;
  return (
    <Dialog
      title="抠图"
      onClose={() => !busy && onClose()}
      actions={
        <>
          <button type="button" className="btn" disabled={busy} onClick={onClose}>
            关闭
          </button>
          <button type="button" className="btn primary" disabled={busy || !engineId} onClick={() => void run()}>
            <Icon name="scissors" />
            开始抠图
          </button>
        </>
      }
    >
      {engines === null && !error && <p className="muted">正在读取抠图引擎…</p>}
      {engines?.length === 0 && (
        <p>
          没有找到本地抠图引擎。请把抠图运行组件放到程序所在文件夹中的「matting-runtime」文件夹里（用 engines.json
          描述引擎）。
        </p>
      )}
      {engines && engines.length > 0 && (
        <label className="field">
          <span className="field-label">引擎</span>
          <select aria-label="抠图引擎" value={engineId} disabled={busy} onChange={(e) => setEngineId(e.target.value)}>
            {engines.map((e) => (
              <option key={e.id} value={e.id}>
                {e.name}
              </option>
            ))}
          </select>
        </label>
      )}
      {busy && (
        <div role="status" className="processing" data-testid="cutout-processing">
          <span className="spinner" />
          正在处理「{node.name}」… {formatDuration(now - started)}
          <div className="progress indeterminate">
            <span />
          </div>
        </div>
      )}
      {error && (
        <pre className="job-error" role="alert">
          {error}
        </pre>
      )}
    </Dialog>
  );
}

export function CanvasScreen() {
  const { doc, view, selected, linkFrom } = useEditor();
  const stage = useRef<HTMLDivElement>(null);
  const gesture = useRef<Gesture | null>(null);
  const [cutout, setCutout] = useState<ImageNode | null>(null);
  const [saving, setSaving] = useState(false);
  const selectedNode = doc.nodes.find((n) => n.id === selected) ?? null;

  useEffect(() => {
    const move = (e: PointerEvent) => {
      const g = gesture.current;
      if (!g) return;
      const { view: v } = editor.get();
      const dx = (e.clientX - g.start.x) / (g.kind === 'pan' ? 1 : v.zoom);
      const dy = (e.clientY - g.start.y) / (g.kind === 'pan' ? 1 : v.zoom);
      if (g.kind === 'pan') editor.set({ view: { ...g.view, x: g.view.x + dx, y: g.view.y + dy } });
      else if (g.kind === 'move') updateNode(g.id, moveRect(g.node, dx, dy));
      else
        updateNode(g.id, resizeRect(g.node, g.handle, dx, dy, { keepAspect: g.node.kind === 'image' && !e.shiftKey }));
    };
    const up = () => {
      const g = gesture.current;
      gesture.current = null;
      // Moved objects settle on the grid.
      if (g?.kind === 'move') {
        const n = editor.get().doc.nodes.find((x) => x.id === g.id);
        if (n) updateNode(g.id, { x: snap(n.x), y: snap(n.y) });
      }
    };
    const key = (e: KeyboardEvent) => {
      const { selected: id } = editor.get();
      if (!id || (e.key !== 'Delete' && e.key !== 'Backspace') || (e.target as HTMLElement).closest('textarea, input'))
        return;
      setDoc((d) => removeNodes(d, new Set([id])));
      editor.set({ selected: null });
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('keydown', key);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('keydown', key);
    };
  }, []);

  function pressNode(e: React.PointerEvent, node: CanvasNode) {
    e.stopPropagation();
    if (linkFrom) {
      if (linkFrom !== node.id) setDoc((d) => addLink(d, linkFrom, node.id, crypto.randomUUID()));
      editor.set({ linkFrom: null, selected: node.id });
      return;
    }
    editor.set({ selected: node.id });
    if ((e.target as HTMLElement).closest('textarea') || e.button !== 0) return;
    gesture.current = { kind: 'move', id: node.id, start: { x: e.clientX, y: e.clientY }, node };
  }

  function addNote() {
    if (!canAdd(doc)) return toast(`画布最多放 ${NODE_LIMIT} 个对象`, 'error');
    const c = toWorld(
      { x: (stage.current?.clientWidth ?? 800) / 2, y: (stage.current?.clientHeight ?? 600) / 2 },
      view,
    );
    const id = crypto.randomUUID();
    const at = freeSpot(doc.nodes, { x: c.x - 100, y: c.y - 60 });
    setDoc((d) => ({ ...d, nodes: [...d.nodes, { id, kind: 'note', text: '', ...at, w: 200, h: 120 }] }));
    editor.set({ selected: id });
  }

  async function addImages() {
    try {
      const { images, errors } = await pickImages();
      for (const e of errors) toast(e, 'error');
      await placeImages(images, stage.current);
    } catch (err) {
      toast(`添加图片失败：${errorText(err)}`, 'error');
    }
  }

  async function save() {
    const out = serialize(doc);
    if (!out.ok) return toast(out.error, 'error');
    setSaving(true);
    try {
      const path = await native.canvasSaveDocument({ document: out.text, suggestedName: doc.name });
      if (path) toast(`画布已保存：${path}`, 'ok');
    } catch (err) {
      toast(`保存画布失败：${errorText(err)}`, 'error');
    } finally {
      setSaving(false);
    }
  }

  const byId = new Map(doc.nodes.map((n) => [n.id, n]));
  const gridSize = GRID * view.zoom;
  return (
    <div className="screen canvas-screen">
      <div className="toolbar canvas-toolbar card">
        <input
          aria-label="画布名称"
          className="canvas-name"
          value={doc.name}
          onChange={(e) => setDoc((d) => ({ ...d, name: e.target.value }))}
        />
        <button type="button" className="btn small" onClick={() => void addImages()}>
          <Icon name="image" size={14} />
          添加图片
        </button>
        <button type="button" className="btn small" onClick={addNote}>
          <Icon name="plus" size={14} />
          便签
        </button>
        <button
          type="button"
          className={`btn small${linkFrom ? ' primary' : ''}`}
          disabled={!selectedNode}
          onClick={() => editor.set({ linkFrom: linkFrom ? null : selected })}
        >
          <Icon name="move" size={14} />
          {linkFrom ? '点击要连到的对象' : '连线'}
        </button>
        <button
          type="button"
          className="btn small"
          disabled={selectedNode?.kind !== 'image'}
          onClick={() => selectedNode?.kind === 'image' && setCutout(selectedNode)}
        >
          <Icon name="scissors" size={14} />
          抠图
        </button>
        <button
          type="button"
          className="btn small danger"
          disabled={!selectedNode}
          onClick={() => {
            setDoc((d) => removeNodes(d, new Set([selected!])));
            editor.set({ selected: null });
          }}
        >
          <Icon name="trash" size={14} />
          删除
        </button>
        <span className="job-spacer" />
        <span className="muted small">
          {doc.nodes.length} / {NODE_LIMIT} 个对象 · {Math.round(view.zoom * 100)}%
        </span>
        <button
          type="button"
          className="btn small ghost"
          onClick={() =>
            editor.set({
              view: fitView(bounds(doc.nodes), {
                width: stage.current?.clientWidth ?? 800,
                height: stage.current?.clientHeight ?? 600,
              }),
            })
          }
        >
          适合窗口
        </button>
        <button type="button" className="btn small primary" disabled={saving} onClick={() => void save()}>
          <Icon name="download" size={14} />
          保存工程…
        </button>
      </div>
      <div
        ref={stage}
        className={`canvas-stage${linkFrom ? ' linking' : ''}`}
        data-testid="canvas-stage"
        style={{ backgroundSize: `${gridSize}px ${gridSize}px`, backgroundPosition: `${view.x}px ${view.y}px` }}
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          editor.set({ selected: null, linkFrom: null });
          gesture.current = { kind: 'pan', start: { x: e.clientX, y: e.clientY }, view };
        }}
        onWheel={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          editor.set({
            view: zoomAt(view, { x: e.clientX - r.left, y: e.clientY - r.top }, e.deltaY < 0 ? 1.1 : 1 / 1.1),
          });
        }}
        onDragOver={(e) => e.preventDefault()}
        onDrop={async (e) => {
          e.preventDefault();
          const files = [...e.dataTransfer.files].filter((f) => f.type.startsWith('image/'));
          if (files.length) await placeImages(await imagesFromFiles(files), stage.current);
        }}
      >
        {doc.nodes.length === 0 && <p className="muted canvas-empty">添加图片或便签开始；拖动空白处平移，滚轮缩放。</p>}
        <div className="canvas-world" style={{ transform: `translate(${view.x}px, ${view.y}px) scale(${view.zoom})` }}>
          <svg className="canvas-links" aria-hidden="true">
            {doc.links.map((l) => {
              const a = byId.get(l.from);
              const b = byId.get(l.to);
              if (!a || !b) return null;
              const [p, q] = linkLine(a, b);
              return <line key={l.id} x1={p.x} y1={p.y} x2={q.x} y2={q.y} />;
            })}
          </svg>
          {doc.nodes.map((n) => (
            <div
              key={n.id}
              className={`canvas-node ${n.kind}${n.id === selected ? ' selected' : ''}`}
              data-node={n.id}
              style={{ left: n.x, top: n.y, width: n.w, height: n.h }}
              onPointerDown={(e) => pressNode(e, n)}
            >
              {n.kind === 'image' ? (
                <img src={dataUrl(n)} alt={n.name} draggable={false} />
              ) : (
                <textarea
                  aria-label="便签内容"
                  placeholder="写点什么…"
                  value={n.text}
                  onChange={(e) => updateNode(n.id, { text: e.target.value })}
                />
              )}
              {n.id === selected &&
                HANDLES.map((h) => (
                  <span
                    key={h}
                    className={`canvas-handle ${h}`}
                    data-handle={h}
                    onPointerDown={(e) => {
                      e.stopPropagation();
                      gesture.current = {
                        kind: 'resize',
                        id: n.id,
                        handle: h,
                        start: { x: e.clientX, y: e.clientY },
                        node: n,
                      };
                    }}
                  />
                ))}
            </div>
          ))}
        </div>
      </div>
      {cutout && <CutoutDialog node={cutout} onClose={() => setCutout(null)} />}
    </div>
  );
}
