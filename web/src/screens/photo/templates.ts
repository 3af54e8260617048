// Ready-made places and the user's own templates for the photo-metadata screen.
import type { Shooting } from './exif';

export interface PhotoTemplate {
  name: string;
  /** a template may set the time of day, the place, or both */
  time?: string;
  gps?: { latitude: number; longitude: number } | null;
}

export const BUILT_IN_TEMPLATES: PhotoTemplate[] = [
  { name: '北京 · 天安门', gps: { latitude: 39.908823, longitude: 116.39747 } },
  { name: '上海 · 外滩', gps: { latitude: 31.239692, longitude: 121.499718 } },
  { name: '杭州 · 西湖', gps: { latitude: 30.242865, longitude: 120.150972 } },
  { name: '成都 · 春熙路', gps: { latitude: 30.657421, longitude: 104.080915 } },
  { name: '深圳 · 世界之窗', gps: { latitude: 22.536072, longitude: 113.973528 } },
  { name: '清晨 8 点', time: '08:00:00' },
  { name: '正午 12 点', time: '12:00:00' },
  { name: '傍晚 18 点', time: '18:00:00' },
  { name: '不带位置', gps: null },
];

const KEY = 'quillaro.photoTemplates';

export function loadUserTemplates(storage: Storage = localStorage): PhotoTemplate[] {
  try {
    const list = JSON.parse(storage.getItem(KEY) ?? '[]') as unknown;
    return Array.isArray(list) ? list.filter((t): t is PhotoTemplate => typeof t?.name === 'string') : [];
  } catch {
    return [];
  }
}

/** Saves a template under its name, replacing one of the same name. */
export function saveUserTemplate(t: PhotoTemplate, storage: Storage = localStorage): PhotoTemplate[] {
  const list = [...loadUserTemplates(storage).filter((x) => x.name !== t.name), t];
  storage.setItem(KEY, JSON.stringify(list));
  return list;
}

export function removeUserTemplate(name: string, storage: Storage = localStorage): PhotoTemplate[] {
  const list = loadUserTemplates(storage).filter((x) => x.name !== name);
  storage.setItem(KEY, JSON.stringify(list));
  return list;
}

/** The entry after a template: only what the template sets changes. */
export function applyTemplate(s: Shooting, t: PhotoTemplate): Shooting {
  return {
    date: s.date,
    time: t.time ?? s.time,
    gps: t.gps === undefined ? s.gps : t.gps,
  };
}
