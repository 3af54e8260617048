import { useState } from 'react';
import { dataUrl, pickImages, stemOf, type OpenedImage } from '../../lib/imageFiles';
import { errorText } from '../../native/bridge';
import { native } from '../../native/commands';
import type { MaterializeFile } from '../../native/types';
import { toast } from '../../store';
import { Icon } from '../../ui/Icon';
import { LABELS, batchStamp, modeArgument, randomCombos, type BatchMode } from './plan';

interface Group {
  id: string;
  name: string;
  images: OpenedImage[];
}

const asFile = (img: OpenedImage): MaterializeFile => ({
  fileName: img.name,
  mimeType: img.mimeType,
  imageBase64: img.base64,
});

async function pick(): Promise<OpenedImage[]> {
  try {
    const { images, errors } = await pickImages();
    for (const e of errors) toast(e, 'error');
    return images;
  } catch (err) {
    toast(`打开图片失败：${errorText(err)}`, 'error');
    return [];
  }
}

/** Builds a batch folder from images chosen here: items, scenes and how they are combined. */
export function MaterialsPanel({
  mode,
  disabled,
  onReady,
}: {
  mode: BatchMode;
  disabled: boolean;
  onReady: (root: string) => void;
}) {
  const l = LABELS[mode];
  const [groups, setGroups] = useState<Group[]>([]);
  const [scenes, setScenes] = useState<OpenedImage[]>([]);
  const [random, setRandom] = useState(false);
  const [perItem, setPerItem] = useState(1);
  const [folder, setFolder] = useState(() => batchStamp(new Date()).replace('批次', '素材'));
  const [busy, setBusy] = useState(false);

  async function addGroup() {
    const images = await pick();
    if (images.length) setGroups((g) => [...g, { id: crypto.randomUUID(), name: stemOf(images[0].name), images }]);
  }
  const change = (id: string, update: (g: Group) => Group) =>
    setGroups((gs) => gs.map((g) => (g.id === id ? update(g) : g)));

  async function prepare() {
    if (!groups.length) return toast('请先添加物品', 'error');
    if (groups.some((g) => !g.name.trim())) return toast('每件物品都要有名字', 'error');
    const combos = random && scenes.length ? randomCombos(groups.length, scenes.length, perItem) : null;
    setBusy(true);
    try {
      const root = await native.batchPickFolder({ title: '选择在哪个文件夹里创建批次' });
      if (!root) return;
      const made = await native.batchMaterialize({
        root,
        folder,
        mode: modeArgument(mode),
        groups: groups.map((g, i) => ({
          name: g.name.trim(),
          product: g.images.map(asFile),
          second: combos ? combos[i].map((s) => asFile(scenes[s])) : [],
        })),
        shared: combos ? [] : scenes.map(asFile),
      });
      toast(`已准备好批次文件夹：${made}`, 'ok');
      onReady(made);
    } catch (err) {
      toast(`准备文件夹失败：${errorText(err)}`, 'error');
    } finally {
      setBusy(false);
    }
  }

  return (
    <div className="materials" data-testid="materials">
      <div className="materials-col">
        <div className="materials-head">
          <strong>物品</strong>
          <span className="muted small">每件物品一组{l.product}（最多用 6 张）</span>
          <span className="job-spacer" />
          <button type="button" className="btn small" disabled={disabled} onClick={() => void addGroup()}>
            <Icon name="plus" size={14} />
            添加物品
          </button>
        </div>
        {groups.length === 0 && <p className="muted small">还没有物品。点「添加物品」选择一件物品的照片。</p>}
        {groups.map((g) => (
          <div key={g.id} className="material-group" data-group={g.name}>
            <input
              aria-label="物品名称"
              value={g.name}
              onChange={(e) => change(g.id, (x) => ({ ...x, name: e.target.value }))}
            />
            <div className="recent-strip">
              {g.images.map((img, i) => (
                <img key={i} src={dataUrl(img)} alt={img.name} title={img.name} />
              ))}
            </div>
            <button
              type="button"
              className="btn small ghost"
              disabled={disabled}
              onClick={async () => {
                const more = await pick();
                change(g.id, (x) => ({ ...x, images: [...x.images, ...more] }));
              }}
            >
              加照片
            </button>
            <button
              type="button"
              className="btn small ghost"
              aria-label={`移除 ${g.name}`}
              onClick={() => setGroups((gs) => gs.filter((x) => x.id !== g.id))}
            >
              <Icon name="close" size={12} />
            </button>
          </div>
        ))}
      </div>
      <div className="materials-col">
        <div className="materials-head">
          <strong>{mode === 'design4view' ? '参考视角' : '场景 / 模特'}</strong>
          <span className="muted small">{scenes.length} 张</span>
          <span className="job-spacer" />
          <button
            type="button"
            className="btn small"
            disabled={disabled}
            onClick={async () => {
              const more = await pick();
              setScenes((s) => [...s, ...more]);
            }}
          >
            <Icon name="plus" size={14} />
            添加图片
          </button>
        </div>
        <div className="recent-strip">
          {scenes.map((img, i) => (
            <button
              key={i}
              type="button"
              className="scene-thumb"
              title={`移除 ${img.name}`}
              onClick={() => setScenes((s) => s.filter((_, j) => j !== i))}
            >
              <img src={dataUrl(img)} alt={img.name} />
            </button>
          ))}
        </div>
        <label className="switch">
          <input
            type="checkbox"
            role="switch"
            aria-label="随机组合"
            checked={random}
            onChange={(e) => setRandom(e.target.checked)}
          />
          <span>随机组合：每件物品随机分到</span>
          <input
            type="number"
            min={1}
            max={Math.max(1, scenes.length)}
            value={perItem}
            disabled={!random}
            aria-label="每件物品的张数"
            onChange={(e) => setPerItem(Math.max(1, Math.floor(Number(e.target.value) || 1)))}
          />
          <span>张</span>
        </label>
        <p className="muted small">
          {random
            ? `每件物品各用随机的 ${Math.min(perItem, scenes.length || perItem)} 张，作为它自己的${l.second}。`
            : `这些图片会作为「${l.shared}」给所有物品使用。`}
        </p>
      </div>
      <div className="materials-foot">
        <label className="field">
          <span className="field-label">批次文件夹名</span>
          <input aria-label="批次文件夹名" value={folder} onChange={(e) => setFolder(e.target.value)} />
        </label>
        <button
          type="button"
          className="btn primary"
          disabled={disabled || busy || !groups.length}
          onClick={() => void prepare()}
        >
          <Icon name="folder" />
          {busy ? '正在写入…' : '选择位置并生成文件夹'}
        </button>
      </div>
    </div>
  );
}
