// Groups history entries into sessions and sums them up for the history screen.
import type { HistoryEntry } from '../native/types';

export interface Session {
  key: string;
  title: string;
  entries: HistoryEntry[];
  newestMs: number;
}

function dayLabel(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

/**
 * Entries of one page session stay together; entries without a session (older
 * records, other tools) are grouped by the day they were saved. Sessions come
 * newest first, and so do the entries inside them.
 */
export function groupSessions(entries: HistoryEntry[]): Session[] {
  const sorted = [...entries].sort((a, b) => b.tsMs - a.tsMs);
  const sessions = new Map<string, Session>();
  for (const e of sorted) {
    const key = e.sessionId ? `s:${e.sessionId}` : `d:${dayLabel(e.tsMs)}`;
    let s = sessions.get(key);
    if (!s) {
      s = {
        key,
        title: e.sessionId ? `会话 ${dayLabel(e.tsMs)}` : `${dayLabel(e.tsMs)}（未分组）`,
        entries: [],
        newestMs: e.tsMs,
      };
      sessions.set(key, s);
    }
    s.entries.push(e);
  }
  return [...sessions.values()];
}

export interface HistoryStats {
  images: number;
  sessions: number;
  totalElapsedMs: number;
  averageElapsedMs: number | null;
  byModel: { model: string; count: number }[];
  withReferences: number;
}

export function historyStats(entries: HistoryEntry[]): HistoryStats {
  const timed = entries.filter((e) => e.elapsedMs != null);
  const total = timed.reduce((sum, e) => sum + (e.elapsedMs ?? 0), 0);
  const models = new Map<string, number>();
  for (const e of entries) models.set(e.model, (models.get(e.model) ?? 0) + 1);
  return {
    images: entries.length,
    sessions: groupSessions(entries).length,
    totalElapsedMs: total,
    averageElapsedMs: timed.length ? Math.round(total / timed.length) : null,
    byModel: [...models]
      .map(([model, count]) => ({ model, count }))
      .sort((a, b) => b.count - a.count || a.model.localeCompare(b.model)),
    withReferences: entries.filter((e) => e.refCount > 0).length,
  };
}

/** The rows of the virtualised history grid: a header per session, then its thumbnails. */
export type GridRow = { kind: 'header'; session: Session } | { kind: 'cells'; entries: HistoryEntry[] };

export function gridRows(sessions: Session[], columns: number): GridRow[] {
  const rows: GridRow[] = [];
  const cols = Math.max(1, columns);
  for (const session of sessions) {
    rows.push({ kind: 'header', session });
    for (let i = 0; i < session.entries.length; i += cols)
      rows.push({ kind: 'cells', entries: session.entries.slice(i, i + cols) });
  }
  return rows;
}

export function formatDuration(ms: number): string {
  if (ms < 1000) return `${ms} 毫秒`;
  const s = ms / 1000;
  if (s < 60) return `${s.toFixed(1)} 秒`;
  const m = Math.floor(s / 60);
  return `${m} 分 ${Math.round(s - m * 60)} 秒`;
}
