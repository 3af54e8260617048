// The canvas document: the JSON text the editor saves and the native side checks.
import type { Rect } from './geometry';

export interface ImageNode extends Rect {
  id: string;
  kind: 'image';
  name: string;
  mimeType: string;
  base64: string;
}

export interface NoteNode extends Rect {
  id: string;
  kind: 'note';
  text: string;
}

export type CanvasNode = ImageNode | NoteNode;

export interface CanvasLink {
  id: string;
  from: string;
  to: string;
}

export interface CanvasDocument {
  version: 1;
  name: string;
  nodes: CanvasNode[];
  links: CanvasLink[];
}

// The native side refuses more objects than this and documents above this size.
export const NODE_LIMIT = 80;
export const DOCUMENT_BYTE_LIMIT = 94_371_840;

export const emptyDocument = (): CanvasDocument => ({ version: 1, name: '画布', nodes: [], links: [] });

/** The text to save, or why it cannot be saved. */
export function serialize(doc: CanvasDocument): { ok: true; text: string } | { ok: false; error: string } {
  if (doc.nodes.length > NODE_LIMIT)
    return { ok: false, error: `画布最多放 ${NODE_LIMIT} 个对象（现在 ${doc.nodes.length} 个）` };
  const ids = new Set(doc.nodes.map((n) => n.id));
  // A link to a removed object is dropped rather than saved dangling.
  const links = doc.links.filter((l) => ids.has(l.from) && ids.has(l.to) && l.from !== l.to);
  const text = JSON.stringify({ ...doc, links });
  if (new TextEncoder().encode(text).length > DOCUMENT_BYTE_LIMIT)
    return { ok: false, error: '画布工程超过90MB，请减少或缩小图片' };
  return { ok: true, text };
}

/** Whether another object fits. */
export const canAdd = (doc: CanvasDocument, count = 1) => doc.nodes.length + count <= NODE_LIMIT;

/** Removes nodes and every link that touches them. */
export function removeNodes(doc: CanvasDocument, ids: Set<string>): CanvasDocument {
  return {
    ...doc,
    nodes: doc.nodes.filter((n) => !ids.has(n.id)),
    links: doc.links.filter((l) => !ids.has(l.from) && !ids.has(l.to)),
  };
}

/** Adds a link unless the same pair (either way round) is linked already. */
export function addLink(doc: CanvasDocument, from: string, to: string, id: string): CanvasDocument {
  if (from === to || doc.links.some((l) => (l.from === from && l.to === to) || (l.from === to && l.to === from)))
    return doc;
  return { ...doc, links: [...doc.links, { id, from, to }] };
}
