import { useState } from 'react';
import { base64ToBytes, bytesToBase64 } from '../../lib/delivery';
import { dataUrl, stemOf, type OpenedImage } from '../../lib/imageFiles';
import { isHeic } from '../../lib/images';
import { errorText } from '../../native/bridge';
import { native } from '../../native/commands';
import { toast } from '../../store';
import { Icon } from '../../ui/Icon';
import { ImageSource } from '../../ui/ToolParts';
import {
  binaryToBytes,
  bytesToBinary,
  checkShooting,
  isJpeg,
  readShooting,
  writeShooting,
  type Shooting,
} from './exif';
import {
  BUILT_IN_TEMPLATES,
  applyTemplate,
  loadUserTemplates,
  removeUserTemplate,
  saveUserTemplate,
  type PhotoTemplate,
} from './templates';

interface Photo {
  name: string;
  /** the folder of the original on disk, where a copy can go beside it */
  dir: string | null;
  /** the JPEG the copy is made from, as a binary string */
  jpeg: string;
  preview: string;
  fromHeic: boolean;
}

const dirOf = (path: string) => (path.lastIndexOf('/') > 0 ? path.slice(0, path.lastIndexOf('/')) : null);

async function toPhoto(img: OpenedImage): Promise<Photo> {
  const bytes = base64ToBytes(img.base64);
  const dir = img.path ? dirOf(img.path) : null;
  if (isHeic(img.mimeType, img.name, bytes.subarray(0, 16))) {
    const { heicToJpeg } = await import('../../lib/photoHeic');
    const jpegBlob = await heicToJpeg(bytes.slice().buffer, 0.95);
    const jpeg = bytesToBinary(new Uint8Array(await jpegBlob.arrayBuffer()));
    return {
      name: img.name,
      dir,
      jpeg,
      preview: dataUrl({ mimeType: 'image/jpeg', base64: bytesToBase64(binaryToBytes(jpeg)) }),
      fromHeic: true,
    };
  }
  const jpeg = bytesToBinary(bytes);
  if (!isJpeg(jpeg)) throw '请选择 JPEG 或 HEIC 照片：拍摄信息只能写入 JPEG 副本';
  return { name: img.name, dir, jpeg, preview: dataUrl(img), fromHeic: false };
}

const EMPTY: Shooting = { date: '', time: '', gps: null };

export function PhotoMetaScreen() {
  const [photo, setPhoto] = useState<Photo | null>(null);
  const [source, setSource] = useState<OpenedImage | null>(null);
  const [entry, setEntry] = useState<Shooting>(EMPTY);
  const [gpsOn, setGpsOn] = useState(false);
  const [lat, setLat] = useState('');
  const [lon, setLon] = useState('');
  const [templates, setTemplates] = useState<PhotoTemplate[]>(() => loadUserTemplates());
  const [templateName, setTemplateName] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);

  function show(s: Shooting) {
    setEntry(s);
    setGpsOn(s.gps !== null);
    setLat(s.gps ? s.gps.latitude.toFixed(6) : '');
    setLon(s.gps ? s.gps.longitude.toFixed(6) : '');
  }

  async function open(img: OpenedImage) {
    setError(null);
    setSaved(null);
    setLoading(true);
    try {
      const p = await toPhoto(img);
      setPhoto(p);
      setSource(img);
      const read = readShooting(p.jpeg);
      show(read.date ? read : { ...read, date: new Date().toISOString().slice(0, 10), time: read.time || '12:00:00' });
      if (p.fromHeic) toast('HEIC 照片已转为 JPEG；副本不保留原照片的其他信息', 'info');
    } catch (err) {
      setError(errorText(err));
    } finally {
      setLoading(false);
    }
  }

  const current = (): Shooting => ({
    date: entry.date,
    time: entry.time,
    gps: gpsOn
      ? { latitude: lat.trim() === '' ? NaN : Number(lat), longitude: lon.trim() === '' ? NaN : Number(lon) }
      : null,
  });

  function pickTemplate(t: PhotoTemplate) {
    show(applyTemplate(current(), t));
    toast(`已套用模板「${t.name}」`, 'ok');
  }

  function saveTemplate() {
    const name = templateName.trim();
    if (!name) return setError('请先给模板起个名字。');
    const s = current();
    const problem = s.gps ? checkShooting({ ...s, date: s.date || '2000-01-01', time: s.time || '00:00' }) : null;
    if (problem) return setError(problem);
    setTemplates(saveUserTemplate({ name, time: s.time || undefined, gps: s.gps }));
    setTemplateName('');
    toast(`已保存模板「${name}」`, 'ok');
  }

  async function save(where: 'beside' | 'as') {
    if (!photo) return;
    const s = current();
    const problem = checkShooting(s);
    setError(problem);
    if (problem) return;
    setSaving(true);
    setSaved(null);
    try {
      const copy = bytesToBase64(binaryToBytes(writeShooting(photo.jpeg, s)));
      const name = `${stemOf(photo.name)}-拍摄信息`;
      const path =
        where === 'beside' && photo.dir
          ? await native.savePhotoMetadataCopy({ directory: photo.dir, suggestedName: name, imageBase64: copy })
          : await native.savePhotoMetadataAs({ imageBase64: copy, suggestedName: name });
      if (path) {
        setSaved(path);
        toast(`副本已保存：${path}`, 'ok');
      }
    } catch (err) {
      setError(errorText(err));
    } finally {
      setSaving(false);
    }
  }

  return (
    <div className="screen tool photo-meta">
      <header className="tool-head">
        <h2 className="section-title">照片信息</h2>
        <p className="muted">修改照片的拍摄日期、时间和位置，另存为新的 JPEG 副本；原照片不会被改动。</p>
      </header>
      <ImageSource
        image={source}
        onImage={(img) => void open(img)}
        hint="支持 JPEG 和 HEIC 照片"
        disabled={loading || saving}
      />
      {loading && (
        <p className="muted" role="status">
          <span className="spinner" />
          正在读取照片…
        </p>
      )}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      {photo && (
        <div className="photo-layout">
          <figure className="compare-cell">
            <img src={photo.preview} alt={photo.name} />
            <figcaption className="muted small">{photo.name}</figcaption>
          </figure>
          <section className="card photo-form" aria-label="拍摄信息">
            <div className="params">
              <label className="field">
                <span className="field-label">拍摄日期</span>
                <input
                  type="date"
                  aria-label="拍摄日期"
                  value={entry.date}
                  onChange={(e) => setEntry({ ...entry, date: e.target.value })}
                />
              </label>
              <label className="field">
                <span className="field-label">拍摄时间</span>
                <input
                  type="time"
                  step={1}
                  aria-label="拍摄时间"
                  value={entry.time}
                  onChange={(e) => setEntry({ ...entry, time: e.target.value })}
                />
              </label>
            </div>
            <label className="switch">
              <input
                type="checkbox"
                role="switch"
                aria-label="写入位置（GPS）"
                checked={gpsOn}
                onChange={(e) => setGpsOn(e.target.checked)}
              />
              <span>写入位置（GPS）</span>
            </label>
            {gpsOn && (
              <div className="params">
                <label className="field">
                  <span className="field-label">纬度（北正南负）</span>
                  <input
                    inputMode="decimal"
                    aria-label="纬度"
                    value={lat}
                    onChange={(e) => setLat(e.target.value)}
                    placeholder="例如 31.239692"
                  />
                </label>
                <label className="field">
                  <span className="field-label">经度（东正西负）</span>
                  <input
                    inputMode="decimal"
                    aria-label="经度"
                    value={lon}
                    onChange={(e) => setLon(e.target.value)}
                    placeholder="例如 121.499718"
                  />
                </label>
              </div>
            )}
            <div className="field">
              <span className="field-label">模板</span>
              <div className="template-list">
                {[...BUILT_IN_TEMPLATES, ...templates].map((t, i) => (
                  <span key={`${i}-${t.name}`} className="template-chip">
                    <button type="button" className="btn small" onClick={() => pickTemplate(t)}>
                      {t.name}
                    </button>
                    {i >= BUILT_IN_TEMPLATES.length && (
                      <button
                        type="button"
                        className="btn small ghost"
                        aria-label={`删除模板 ${t.name}`}
                        onClick={() => setTemplates(removeUserTemplate(t.name))}
                      >
                        <Icon name="close" size={12} />
                      </button>
                    )}
                  </span>
                ))}
              </div>
              <div className="inline">
                <input
                  aria-label="模板名称"
                  placeholder="把当前时间和位置存为模板"
                  value={templateName}
                  onChange={(e) => setTemplateName(e.target.value)}
                />
                <button type="button" className="btn small" onClick={saveTemplate}>
                  <Icon name="plus" size={14} />
                  存为模板
                </button>
              </div>
            </div>
            <div className="tool-actions">
              {saved && (
                <span className="muted small path" data-testid="saved-path">
                  已保存：{saved}
                </span>
              )}
              <span className="job-spacer" />
              {photo.dir && (
                <button type="button" className="btn primary" disabled={saving} onClick={() => void save('beside')}>
                  <Icon name="download" />
                  保存副本到原图旁
                </button>
              )}
              <button
                type="button"
                className={`btn${photo.dir ? '' : ' primary'}`}
                disabled={saving}
                onClick={() => void save('as')}
              >
                另存副本为…
              </button>
            </div>
          </section>
        </div>
      )}
    </div>
  );
}
