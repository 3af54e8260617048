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

// Tags of EXIF 2.31 and 2.32 that piexifjs's table lacks: without them it drops them when
// it reads a photo (the time-zone offsets of a phone's photo, say) and cannot write them.
const NEWER_EXIF_TAGS: Record<number, { name: string; type: string }> = {
  0x9010: { name: 'OffsetTime', type: 'Ascii' },
  0x9011: { name: 'OffsetTimeOriginal', type: 'Ascii' },
  0x9012: { name: 'OffsetTimeDigitized', type: 'Ascii' },
  0x9400: { name: 'Temperature', type: 'SRational' },
  0x9401: { name: 'Humidity', type: 'Rational' },
  0x9402: { name: 'Pressure', type: 'Rational' },
  0x9403: { name: 'WaterDepth', type: 'SRational' },
  0x9404: { name: 'Acceleration', type: 'Rational' },
  0x9405: { name: 'CameraElevationAngle', type: 'SRational' },
  0xa460: { name: 'CompositeImage', type: 'Short' },
  0xa461: { name: 'SourceImageNumberOfCompositeImage', type: 'Short' },
  0xa462: { name: 'SourceExposureTimesOfCompositeImage', type: 'Undefined' },
};
for (const [tag, info] of Object.entries(NEWER_EXIF_TAGS)) piexif.TAGS.Exif[Number(tag)] ??= info;
const OFFSET_TIME_ORIGINAL = 0x9011;

export const bytesToBinary = (bytes: Uint8Array) => {
  let out = '';
  for (let i = 0; i < bytes.length; i += 0x8000) out += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return out;
};
export const binaryToBytes = (s: string) => Uint8Array.from(s, (c) => c.charCodeAt(0));

export const isJpeg = (binary: string) =>
  binary.charCodeAt(0) === 0xff && binary.charCodeAt(1) === 0xd8 && binary.charCodeAt(2) === 0xff;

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
  return [
    [deg, 1],
    [min, 1],
    [milli, 1000],
  ];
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

const fullTime = (time: string) => (time.length === 5 ? `${time}:00` : time);
const exifStamp = (s: Shooting) => `${s.date.replaceAll('-', ':')} ${fullTime(s.time)}`;

/**
 * The GPS date and time stamps (UTC) of a local shooting time, given its offset from UTC
 * as EXIF writes it ("+08:00"); null when the offset is not known.
 */
export function gpsStamps(
  s: Pick<Shooting, 'date' | 'time'>,
  offset: unknown,
): { date: string; time: [Rational, Rational, Rational] } | null {
  const o = typeof offset === 'string' ? /^([+-])(\d{2}):(\d{2})$/.exec(offset.trim()) : null;
  if (!o) return null;
  const [h, m, sec] = fullTime(s.time).split(':').map(Number);
  const [year, month, day] = s.date.split('-').map(Number);
  const offsetMinutes = (o[1] === '-' ? -1 : 1) * (Number(o[2]) * 60 + Number(o[3]));
  const utc = new Date(Date.UTC(year, month - 1, day, h, m, sec) - offsetMinutes * 60_000);
  const pad = (n: number) => String(n).padStart(2, '0');
  return {
    date: `${utc.getUTCFullYear()}:${pad(utc.getUTCMonth() + 1)}:${pad(utc.getUTCDate())}`,
    time: [
      [utc.getUTCHours(), 1],
      [utc.getUTCMinutes(), 1],
      [utc.getUTCSeconds(), 1],
    ],
  };
}

const isExifSegment = (segment: string) => segment.startsWith('\xff\xe1') && segment.slice(4, 10) === 'Exif\0\0';

/**
 * The JPEG with its EXIF block replaced by `block`, placed where readers look for it: after
 * the JFIF (APP0) segments that must come first, before everything else.
 */
function withExif(jpeg: string, block: string): string {
  const segments: string[] = [];
  let at = 2;
  // Marker segments up to the start of the scan; the rest is copied as it is.
  while (at + 4 <= jpeg.length && jpeg.charCodeAt(at) === 0xff && jpeg.charCodeAt(at + 1) !== 0xda) {
    const end = at + 2 + ((jpeg.charCodeAt(at + 2) << 8) | jpeg.charCodeAt(at + 3));
    segments.push(jpeg.slice(at, end));
    at = end;
  }
  const kept = segments.filter((seg) => !isExifSegment(seg));
  let after = 0;
  while (after < kept.length && kept[after].startsWith('\xff\xe0')) after++;
  const app1 = `\xff\xe1${String.fromCharCode((block.length + 2) >> 8, (block.length + 2) & 0xff)}${block}`;
  return ['\xff\xd8', ...kept.slice(0, after), app1, ...kept.slice(after), jpeg.slice(at)].join('');
}

/**
 * A copy of the JPEG carrying the given date, time and location. Everything else the
 * photo's EXIF holds is kept (its time-zone offsets, a location's altitude and direction);
 * the GPS time stamps follow the new time when the offset says what it is in UTC, and go
 * otherwise. When the GPS switch is off the copy has no location at all.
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
      const { [GPSIFD.GPSDateStamp]: _date, [GPSIFD.GPSTimeStamp]: _time, ...rest } = base.GPS ?? {};
      const utc = gpsStamps(s, exif[OFFSET_TIME_ORIGINAL]);
      gps = {
        ...rest,
        [GPSIFD.GPSVersionID]: [2, 3, 0, 0],
        [GPSIFD.GPSLatitudeRef]: s.gps.latitude < 0 ? 'S' : 'N',
        [GPSIFD.GPSLatitude]: toDms(s.gps.latitude),
        [GPSIFD.GPSLongitudeRef]: s.gps.longitude < 0 ? 'W' : 'E',
        [GPSIFD.GPSLongitude]: toDms(s.gps.longitude),
        ...(utc && { [GPSIFD.GPSDateStamp]: utc.date, [GPSIFD.GPSTimeStamp]: utc.time }),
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
  return withExif(jpeg, block);
}
