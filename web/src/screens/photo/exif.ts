// The shooting information of a JPEG: read from its EXIF block and written into a copy.
// JPEG bytes travel as binary strings (one character per byte), which piexifjs works on.
import piexif, { type ExifDict } from 'piexifjs';

export interface GpsPosition {
  latitude: number;
  longitude: number;
}

export interface Shooting {
  /** "YYYY-MM-DD", empty when unknown */
  date: string;
  /** "HH:MM:SS", empty when unknown */
  time: string;
  /** null: the copy carries no location */
  gps: GpsPosition | null;
}

const { ImageIFD, ExifIFD, GPSIFD } = piexif;

export const bytesToBinary = (bytes: Uint8Array) => {
  let out = '';
  for (let i = 0; i < bytes.length; i += 0x8000) out += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return out;
};
export const binaryToBytes = (s: string) => Uint8Array.from(s, (c) => c.charCodeAt(0));

export const isJpeg = (binary: string) => binary.charCodeAt(0) === 0xff && binary.charCodeAt(1) === 0xd8 && binary.charCodeAt(2) === 0xff;

type Rational = [number, number];
const value = (r: unknown) => (Array.isArray(r) && typeof r[0] === 'number' && r[1] ? r[0] / r[1] : NaN);

function fromDms(dms: unknown, ref: unknown, negative: string): number | null {
  if (!Array.isArray(dms) || dms.length !== 3) return null;
  const [d, m, s] = dms.map(value);
  if (![d, m, s].every(Number.isFinite)) return null;
  const abs = d + m / 60 + s / 3600;
  return ref === negative ? -abs : abs;
}

/** Degrees as EXIF wants them: whole degrees, whole minutes, seconds to a thousandth. */
export function toDms(decimal: number): [Rational, Rational, Rational] {
  const abs = Math.abs(decimal);
  let deg = Math.floor(abs);
  let min = Math.floor((abs - deg) * 60);
  let milli = Math.round(((abs - deg) * 60 - min) * 60 * 1000);
  if (milli >= 60_000) {
    milli -= 60_000;
    min += 1;
  }
  if (min >= 60) {
    min -= 60;
    deg += 1;
  }
  return [[deg, 1], [min, 1], [milli, 1000]];
}

/** What a JPEG says about when and where it was taken; empty fields where it says nothing. */
export function readShooting(jpeg: string): Shooting {
  let dict: ExifDict;
  try {
    dict = piexif.load(jpeg);
  } catch {
    return { date: '', time: '', gps: null };
  }
  const stamp = String(dict.Exif?.[ExifIFD.DateTimeOriginal] ?? dict['0th']?.[ImageIFD.DateTime] ?? '');
  const m = /^(\d{4}):(\d{2}):(\d{2}) (\d{2}):(\d{2}):(\d{2})/.exec(stamp);
  const gps = dict.GPS ?? {};
  const latitude = fromDms(gps[GPSIFD.GPSLatitude], gps[GPSIFD.GPSLatitudeRef], 'S');
  const longitude = fromDms(gps[GPSIFD.GPSLongitude], gps[GPSIFD.GPSLongitudeRef], 'W');
  return {
    date: m ? `${m[1]}-${m[2]}-${m[3]}` : '',
    time: m ? `${m[4]}:${m[5]}:${m[6]}` : '',
    gps: latitude !== null && longitude !== null ? { latitude, longitude } : null,
  };
}

/** Why the entered values cannot be written, or null when they can. */
export function checkShooting(s: Shooting): string | null {
  const d = /^(\d{4})-(\d{2})-(\d{2})$/.exec(s.date);
  if (!d) return '请填写拍摄日期（年-月-日）。';
  const [year, month, day] = [Number(d[1]), Number(d[2]), Number(d[3])];
  const date = new Date(Date.UTC(year, month - 1, day));
  if (year < 1900 || date.getUTCMonth() !== month - 1 || date.getUTCDate() !== day) return '拍摄日期无效。';
  const t = /^(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(s.time);
  if (!t || Number(t[1]) > 23 || Number(t[2]) > 59 || Number(t[3] ?? 0) > 59) return '拍摄时间无效（时:分:秒）。';
  if (s.gps) {
    const { latitude, longitude } = s.gps;
    if (!Number.isFinite(latitude) || Math.abs(latitude) > 90) return '纬度必须在 -90 到 90 之间。';
    if (!Number.isFinite(longitude) || Math.abs(longitude) > 180) return '经度必须在 -180 到 180 之间。';
  }
  return null;
}

const exifStamp = (s: Shooting) => `${s.date.replaceAll('-', ':')} ${s.time.length === 5 ? `${s.time}:00` : s.time}`;

/**
 * A copy of the JPEG carrying the given date, time and location. Everything else
 * the photo's EXIF holds is kept; when the GPS switch is off the copy has no location.
 */
export function writeShooting(jpeg: string, s: Shooting): string {
  if (!isJpeg(jpeg)) throw new Error('只能写入 JPEG 照片');
  let dict: ExifDict;
  try {
    dict = piexif.load(jpeg);
  } catch {
    dict = {};
  }
  const build = (base: ExifDict): ExifDict => {
    const stamp = exifStamp(s);
    const zeroth = { ...(base['0th'] ?? {}), [ImageIFD.DateTime]: stamp };
    const exif = { ...(base.Exif ?? {}), [ExifIFD.DateTimeOriginal]: stamp, [ExifIFD.DateTimeDigitized]: stamp };
    let gps: Record<number, unknown> = {};
    if (s.gps) {
      gps = {
        [GPSIFD.GPSVersionID]: [2, 3, 0, 0],
        [GPSIFD.GPSLatitudeRef]: s.gps.latitude < 0 ? 'S' : 'N',
        [GPSIFD.GPSLatitude]: toDms(s.gps.latitude),
        [GPSIFD.GPSLongitudeRef]: s.gps.longitude < 0 ? 'W' : 'E',
        [GPSIFD.GPSLongitude]: toDms(s.gps.longitude),
      };
    }
    return { ...base, '0th': zeroth, Exif: exif, GPS: gps as ExifDict['GPS'] };
  };
  let block: string;
  try {
    block = piexif.dump(build(dict));
  } catch {
    // Tags of the original that cannot be written back are dropped rather than the whole change.
    block = piexif.dump(build({}));
  }
  return piexif.insert(block, piexif.remove(jpeg));
}
