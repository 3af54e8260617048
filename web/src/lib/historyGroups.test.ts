import { describe, expect, it } from 'vitest';
import type { HistoryEntry } from '../native/types';
import { gridRows, groupSessions, historyStats } from './historyGroups';

const day = (d: number, h = 12) => new Date(2026, 0, d, h).getTime();
function entry(id: string, tsMs: number, over: Partial<HistoryEntry> = {}): HistoryEntry {
  return {
    id,
    tsMs,
    prompt: 'p',
    model: 'm1',
    aspectRatio: '1:1',
    imageSize: '1K',
    seed: null,
    mimeType: 'image/png',
    fileName: `${id}.png`,
    refCount: 0,
    feature: 'generate',
    sessionId: null,
    jobLabel: null,
    usage: null,
    thumbBase64: '',
    elapsedMs: null,
    inputThumbs: null,
    ...over,
  };
}

describe('history sessions', () => {
  const entries = [
    entry('old-a', day(1, 9)),
    entry('s1-a', day(2, 10), { sessionId: 'S1', elapsedMs: 1000 }),
    entry('old-b', day(1, 18)),
    entry('s1-b', day(3, 8), { sessionId: 'S1', elapsedMs: 3000, model: 'm2', refCount: 2 }),
    entry('s2-a', day(2, 11), { sessionId: 'S2', model: 'm2' }),
  ];

  it('keeps a session together across days and groups the rest by day, newest first', () => {
    const sessions = groupSessions(entries);
    expect(sessions.map((s) => s.entries.map((e) => e.id))).toEqual([['s1-b', 's1-a'], ['s2-a'], ['old-b', 'old-a']]);
    expect(sessions[2].title).toContain('未分组');
  });

  it('sums up counts and times, ignoring entries without a time', () => {
    const stats = historyStats(entries);
    expect(stats).toMatchObject({
      images: 5,
      sessions: 3,
      totalElapsedMs: 4000,
      averageElapsedMs: 2000,
      withReferences: 1,
    });
    expect(stats.byModel).toEqual([
      { model: 'm1', count: 3 },
      { model: 'm2', count: 2 },
    ]);
    expect(historyStats([]).averageElapsedMs).toBeNull();
  });

  it('lays sessions out as header and cell rows for the grid', () => {
    const many = Array.from({ length: 7 }, (_, i) => entry(`e${i}`, day(5) - i, { sessionId: 'S' }));
    const rows = gridRows(groupSessions(many), 3);
    expect(rows.map((r) => (r.kind === 'header' ? 'H' : r.entries.length))).toEqual(['H', 3, 3, 1]);
  });
});
