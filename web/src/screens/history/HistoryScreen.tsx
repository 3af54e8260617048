import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { formatDuration, gridRows, groupSessions, historyStats } from '../../lib/historyGroups';
import { thumbSrc } from '../../lib/images';
import { errorText } from '../../native/bridge';
import { native } from '../../native/commands';
import type { HistoryEntry } from '../../native/types';
import { store, toast, useApp } from '../../store';
import { ContextMenu, type MenuItem } from '../../ui/ContextMenu';
import { Dialog } from '../../ui/Dialog';
import { DragOutImage } from '../../ui/DragOutImage';
import { Icon } from '../../ui/Icon';
import { useVirtualRows } from '../../ui/useVirtualRows';
import { FEATURES, featureLabel } from '../generate/jobs';
import { HistoryDetail } from './HistoryDetail';
import { exportSelection, readFull, saveCopy, showLarge } from './actions';

const CELL = 148;
const HEADER = 44;
const keyOf = (e: HistoryEntry) => `${e.feature}\u0000${e.id}`;

async function loadAll(): Promise<HistoryEntry[]> {
  const lists = await Promise.all(
    FEATURES.map((f) => native.historyLoad({ feature: f.id }).catch(() => [] as HistoryEntry[])),
  );
  return lists.flat();
}

const bump = () => store.set((s) => ({ historyVersion: s.historyVersion + 1 }));

export function HistoryScreen() {
  const version = useApp((s) => s.historyVersion);
  const [entries, setEntries] = useState<HistoryEntry[] | null>(null);
  const [filter, setFilter] = useState('');
  const [session, setSession] = useState<string | null>(null);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [detail, setDetail] = useState<HistoryEntry | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; entry: HistoryEntry } | null>(null);
  const [confirm, setConfirm] = useState<HistoryEntry[] | null>(null);

  useEffect(() => {
    let live = true;
    loadAll().then((list) => live && setEntries(list));
    return () => {
      live = false;
    };
  }, [version]);

  // An entry chosen elsewhere (a recent work on the home screen) opens in the detail panel.
  const focus = useApp((s) => s.historyFocus);
  useEffect(() => {
    if (!focus || !entries) return;
    const chosen = entries.find((e) => e.feature === focus.feature && e.id === focus.id);
    if (chosen) setDetail(chosen);
    store.set({ historyFocus: null });
  }, [focus, entries]);

  // Esc closes the detail panel, unless a view above it (the delete dialog, a menu, the
  // large image) is open: that one takes the key and closes itself.
  const overlays = useRef({ confirm, menu });
  overlays.current = { confirm, menu };
  useEffect(() => {
    if (!detail) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || store.get().lightbox || overlays.current.confirm || overlays.current.menu) return;
      setDetail(null);
    };
    // Capturing, so that it sees the views above still open before they close on the same key.
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [detail]);

  const all = entries ?? [];
  const sessions = useMemo(() => groupSessions(all), [all]);
  const stats = useMemo(() => historyStats(all), [all]);
  const shown = useMemo(() => {
    const q = filter.trim().toLowerCase();
    return sessions
      .filter((s) => !session || s.key === session)
      .map((s) => ({
        ...s,
        entries: q
          ? s.entries.filter((e) => e.prompt.toLowerCase().includes(q) || e.model.toLowerCase().includes(q))
          : s.entries,
      }))
      .filter((s) => s.entries.length > 0);
  }, [sessions, session, filter]);

  const shownEntries = useMemo(() => shown.flatMap((s) => s.entries), [shown]);
  const enlarge = (e: HistoryEntry) => showLarge(shownEntries, e);

  const [columns, setColumns] = useState(5);
  const rows = useMemo(() => gridRows(shown, columns), [shown, columns]);
  const heights = useMemo(() => rows.map((r) => (r.kind === 'header' ? HEADER : CELL)), [rows]);
  const v = useVirtualRows(heights);
  useEffect(() => setColumns(Math.max(1, Math.floor((v.width - 16) / CELL))), [v.width]);

  const selectedEntries = all.filter((e) => selected.has(keyOf(e)));
  const toggle = (e: HistoryEntry) =>
    setSelected((s) => {
      const n = new Set(s);
      if (n.has(keyOf(e))) n.delete(keyOf(e));
      else n.add(keyOf(e));
      return n;
    });

  async function remove(list: HistoryEntry[]) {
    setConfirm(null);
    const removed = new Set<string>();
    for (const e of list) {
      try {
        await native.historyDelete({ feature: e.feature, request: { id: e.id, fileName: e.fileName } });
        removed.add(keyOf(e));
      } catch (err) {
        toast(`删除失败：${errorText(err)}`, 'error');
      }
    }
    if (detail && removed.has(keyOf(detail))) setDetail(null);
    // The rest of the user's selection stays chosen.
    setSelected((s) => new Set([...s].filter((k) => !removed.has(k))));
    bump();
  }

  async function move(e: HistoryEntry, to: string) {
    try {
      await native.historyMove({ request: { id: e.id, from: e.feature, to } });
      toast(`已移动到「${featureLabel(to)}」`, 'ok');
      if (detail && keyOf(detail) === keyOf(e)) setDetail({ ...e, feature: to });
      bump();
    } catch (err) {
      toast(`移动失败：${errorText(err)}`, 'error');
    }
  }

  async function download(list: HistoryEntry[]) {
    try {
      const summary = await native.historyBatchDownload({
        items: list.map((e) => ({ fileName: e.fileName, feature: e.feature })),
      });
      if (summary) toast(`已下载到 ${summary}`, 'ok');
    } catch (err) {
      toast(`下载失败：${errorText(err)}`, 'error');
    }
  }

  const menuItems = (e: HistoryEntry): MenuItem[] => {
    const batch = selected.has(keyOf(e)) && selected.size > 1 ? selectedEntries : [e];
    return [
      { label: '查看大图', onSelect: () => enlarge(e) },
      { label: '另存为…', onSelect: () => void saveCopy(e) },
      {
        label: '移动到',
        children: FEATURES.filter((f) => f.id !== e.feature).map((f) => ({
          label: f.label,
          onSelect: () => void move(e, f.id),
        })),
      },
      {
        label: batch.length > 1 ? `下载所选（${batch.length} 张）` : '下载到文件夹…',
        onSelect: () => void download(batch),
      },
      {
        label: batch.length > 1 ? `删除所选（${batch.length} 张）` : '删除',
        danger: true,
        onSelect: () => setConfirm(batch),
      },
    ];
  };

  const closeMenu = useCallback(() => setMenu(null), []);

  return (
    <div className="screen history">
      <aside className="history-panel" aria-label="会话">
        <div className="stats card">
          <div>
            <strong>{stats.images}</strong>
            <span className="muted">张作品</span>
          </div>
          <div>
            <strong>{stats.sessions}</strong>
            <span className="muted">个会话</span>
          </div>
          <div>
            <strong>{stats.averageElapsedMs != null ? formatDuration(stats.averageElapsedMs) : '—'}</strong>
            <span className="muted">平均用时</span>
          </div>
          <div>
            <strong>{stats.withReferences}</strong>
            <span className="muted">张用了参考图</span>
          </div>
          {stats.byModel.slice(0, 3).map((m) => (
            <p key={m.model} className="stats-model muted small">
              <span>{m.model}</span>
              <span>{m.count}</span>
            </p>
          ))}
        </div>
        <div className="session-list" role="listbox" aria-label="会话列表">
          <button
            type="button"
            role="option"
            aria-selected={session === null}
            className={`session-item${session === null ? ' active' : ''}`}
            onClick={() => setSession(null)}
          >
            全部会话<span className="muted">{stats.images}</span>
          </button>
          {sessions.map((s) => (
            <button
              type="button"
              role="option"
              aria-selected={session === s.key}
              key={s.key}
              className={`session-item${session === s.key ? ' active' : ''}`}
              onClick={() => setSession(s.key)}
            >
              <span className="session-title">{s.title}</span>
              <span className="muted">{s.entries.length}</span>
            </button>
          ))}
        </div>
      </aside>
      <section className="history-main">
        <div className="toolbar">
          <input
            className="search"
            type="search"
            placeholder="搜索提示词或模型"
            value={filter}
            onChange={(e) => setFilter(e.target.value)}
            aria-label="搜索"
          />
          <span className="muted small toolbar-hint">
            {selected.size ? `已选 ${selected.size} 张` : '右键图片可删除、移动或另存'}
          </span>
          <span className="job-spacer" />
          {selected.size > 0 && (
            <button type="button" className="btn small ghost" onClick={() => setSelected(new Set())}>
              取消选择
            </button>
          )}
          <button
            type="button"
            className="btn small"
            disabled={!selected.size}
            onClick={() => void download(selectedEntries)}
          >
            <Icon name="download" size={14} />
            下载所选
          </button>
          <button
            type="button"
            className="btn small"
            disabled={!selected.size}
            onClick={() => void exportSelection(selectedEntries)}
          >
            <Icon name="folder" size={14} />
            导出所选
          </button>
          <button
            type="button"
            className="btn small danger"
            disabled={!selected.size}
            onClick={() => setConfirm(selectedEntries)}
          >
            <Icon name="trash" size={14} />
            删除所选
          </button>
        </div>
        {entries === null ? (
          <p className="muted empty">正在读取历史记录…</p>
        ) : shown.length === 0 ? (
          <p className="muted empty">
            {all.length ? '没有符合条件的作品。' : '历史记录为空。生成的图片会自动保存在这里。'}
          </p>
        ) : (
          <div className="history-scroll" ref={v.ref} data-testid="history-grid">
            <div className="history-sizer" style={{ height: v.total }}>
              {rows.slice(v.first, v.last).map((row, i) => {
                const index = v.first + i;
                const top = v.offsets[index];
                if (row.kind === 'header')
                  return (
                    <h3 key={`h-${row.session.key}`} className="session-header" style={{ top }}>
                      {row.session.title}
                      <span className="muted small">{row.session.entries.length} 张</span>
                    </h3>
                  );
                return (
                  <div key={`r-${keyOf(row.entries[0])}`} className="history-row" style={{ top }}>
                    {row.entries.map((e) => (
                      <div
                        key={keyOf(e)}
                        className={`history-cell${selected.has(keyOf(e)) ? ' selected' : ''}${detail && keyOf(detail) === keyOf(e) ? ' current' : ''}`}
                        data-entry={e.id}
                        onContextMenu={(ev) => {
                          ev.preventDefault();
                          setMenu({ x: ev.clientX, y: ev.clientY, entry: e });
                        }}
                      >
                        <button
                          type="button"
                          className="thumb"
                          title={e.prompt}
                          onClick={(ev) => (ev.ctrlKey || ev.metaKey ? toggle(e) : setDetail(e))}
                          onDoubleClick={() => enlarge(e)}
                        >
                          <DragOutImage
                            src={thumbSrc(e.thumbBase64)}
                            alt={e.prompt}
                            loading="lazy"
                            decoding="async"
                            fileName={e.fileName}
                            source={async () => ({ base64: (await readFull(e)).base64 })}
                          />
                        </button>
                        <input
                          type="checkbox"
                          className="cell-check"
                          aria-label="选择"
                          checked={selected.has(keyOf(e))}
                          onChange={() => toggle(e)}
                        />
                        <span className="cell-badge">{featureLabel(e.feature)}</span>
                      </div>
                    ))}
                  </div>
                );
              })}
            </div>
          </div>
        )}
        {detail && (
          <HistoryDetail
            entry={detail}
            onClose={() => setDetail(null)}
            onEnlarge={() => enlarge(detail)}
            onMove={(to) => void move(detail, to)}
            onDelete={() => setConfirm([detail])}
          />
        )}
      </section>
      {menu && <ContextMenu x={menu.x} y={menu.y} items={menuItems(menu.entry)} onClose={closeMenu} />}
      {confirm && (
        <Dialog
          title="删除作品"
          onClose={() => setConfirm(null)}
          actions={
            <>
              <button type="button" className="btn ghost" onClick={() => setConfirm(null)}>
                取消
              </button>
              <button type="button" className="btn danger" onClick={() => void remove(confirm)}>
                删除
              </button>
            </>
          }
        >
          <p>
            {confirm.length > 1 ? `确定删除所选的 ${confirm.length} 张作品吗？` : '确定删除这张作品吗？'}
            图片文件会一并从历史目录中删除，无法恢复。
          </p>
        </Dialog>
      )}
    </div>
  );
}
