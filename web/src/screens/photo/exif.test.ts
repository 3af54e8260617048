import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import piexif from 'piexifjs';
import { describe, expect, test } from 'vitest';
import {
  binaryToBytes,
  bytesToBinary,
  checkShooting,
  gpsStamps,
  readShooting,
  toDms,
  writeShooting,
  type Shooting,
} from './exif';

// A 16 × 12 JPEG whose EXIF holds a camera make and an original time.
const photo = bytesToBinary(readFileSync(new URL('../../../e2e/fixtures/photo.jpg', import.meta.url)));
// The same photo as a phone writes it: JFIF first, time-zone offsets of +08:00, a location
// with altitude, direction and GPS time, and an ambient temperature (an EXIF 2.31 tag).
const located = bytesToBinary(readFileSync(new URL('../../../e2e/fixtures/photo-located.jpg', import.meta.url)));

/** What exiftool, an independent reader, finds in a JPEG: its tags as numbers. */
function exiftool(jpeg: string, tags: string[]): Record<string, unknown> {
  const dir = mkdtempSync(join(tmpdir(), 'exif-'));
  try {
    const file = join(dir, 'copy.jpg');
    writeFileSync(file, binaryToBytes(jpeg));
    const [found] = JSON.parse(
      execFileSync('exiftool', ['-j', '-n', '-G1', ...tags.map((t) => `-${t}`), file], { encoding: 'utf8' }),
    );
    delete found.SourceFile;
    return found;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** The markers of the segments before the scan, in file order. */
function markers(jpeg: string): string[] {
  const found: string[] = [];
  for (
    let at = 2;
    jpeg.charCodeAt(at) === 0xff && jpeg.charCodeAt(at + 1) !== 0xda;
    at += 2 + ((jpeg.charCodeAt(at + 2) << 8) | jpeg.charCodeAt(at + 3))
  )
    found.push(
      `APP${jpeg.charCodeAt(at + 1) - 0xe0}`.replace(/^APP(-?\d+)$/, (m, n) =>
        n >= 0 && n <= 15 ? m : jpeg.charCodeAt(at + 1).toString(16),
      ),
    );
  return found;
}

describe('shooting information', () => {
  test('is read from the photo as it is', () => {
    expect(readShooting(photo)).toEqual({ date: '2024-05-01', time: '08:30:00', gps: null });
  });

  test.each<[string, Shooting]>([
    ['north-east', { date: '2023-10-02', time: '17:45:09', gps: { latitude: 31.239692, longitude: 121.499718 } }],
    ['south-west', { date: '2000-02-29', time: '00:00:00', gps: { latitude: -33.856784, longitude: -151.215297 } }],
    ['no location', { date: '1999-12-31', time: '23:59:59', gps: null }],
  ])('written into a copy comes back the same (%s)', (_name, shooting) => {
    const copy = writeShooting(photo, shooting);
    const back = readShooting(copy);
    expect(back.date).toBe(shooting.date);
    expect(back.time).toBe(shooting.time);
    if (!shooting.gps) expect(back.gps).toBeNull();
    else {
      expect(back.gps!.latitude).toBeCloseTo(shooting.gps.latitude, 6);
      expect(back.gps!.longitude).toBeCloseTo(shooting.gps.longitude, 6);
    }
  });

  test('the copy keeps the rest of the EXIF, replaces an old location and leaves the source untouched', () => {
    const before = photo;
    const located = writeShooting(photo, {
      date: '2023-01-01',
      time: '10:00:00',
      gps: { latitude: 10, longitude: 20 },
    });
    const moved = writeShooting(located, { date: '2023-01-01', time: '10:00', gps: null });
    expect(photo).toBe(before);
    const dict = piexif.load(moved);
    expect(dict['0th']![piexif.ImageIFD.Make]).toBe('TestCam');
    expect(readShooting(moved)).toEqual({ date: '2023-01-01', time: '10:00:00', gps: null });
    // Only one EXIF block: the old one is replaced, not stacked.
    expect(moved.split('Exif\0\0').length).toBe(2);
    expect(binaryToBytes(moved).subarray(0, 3)).toEqual(new Uint8Array([0xff, 0xd8, 0xff]));
  });

  test('a photo without EXIF gets a block of its own; a PNG is refused', () => {
    const bare = piexif.remove(photo);
    expect(readShooting(bare)).toEqual({ date: '', time: '', gps: null });
    expect(readShooting(writeShooting(bare, { date: '2022-06-06', time: '06:06:06', gps: null })).date).toBe(
      '2022-06-06',
    );
    expect(() => writeShooting('\x89PNG\r\n\x1a\n', { date: '2022-06-06', time: '06:06:06', gps: null })).toThrow();
  });

  test.each([
    [
      31.239692,
      [
        [31, 1],
        [14, 1],
        [22891, 1000],
      ],
    ],
    [
      59.99999999,
      [
        [60, 1],
        [0, 1],
        [0, 1000],
      ],
    ],
    [
      0.9999999999,
      [
        [1, 1],
        [0, 1],
        [0, 1000],
      ],
    ],
    [
      -0.5,
      [
        [0, 1],
        [30, 1],
        [0, 1000],
      ],
    ],
  ])('degrees %f become %j, the seconds carried over rather than reaching 60', (decimal, dms) => {
    expect(toDms(decimal)).toEqual(dms);
  });

  test.each<[string, Shooting, string | null]>([
    ['valid', { date: '2024-02-29', time: '12:00', gps: { latitude: 90, longitude: -180 } }, null],
    ['no leap day', { date: '2023-02-29', time: '12:00', gps: null }, '拍摄日期无效。'],
    ['empty date', { date: '', time: '12:00', gps: null }, '请填写拍摄日期（年-月-日）。'],
    ['hour 24', { date: '2024-01-01', time: '24:00', gps: null }, '拍摄时间无效（时:分:秒）。'],
    [
      'latitude past the pole',
      { date: '2024-01-01', time: '01:00', gps: { latitude: 90.1, longitude: 0 } },
      '纬度必须在 -90 到 90 之间。',
    ],
    [
      'longitude not a number',
      { date: '2024-01-01', time: '01:00', gps: { latitude: 0, longitude: NaN } },
      '经度必须在 -180 到 180 之间。',
    ],
  ])('the entry check: %s', (_name, shooting, error) => {
    expect(checkShooting(shooting)).toBe(error);
  });

  const TAGS = [
    'DateTimeOriginal',
    'CreateDate',
    'ModifyDate',
    'OffsetTime',
    'OffsetTimeOriginal',
    'OffsetTimeDigitized',
    'GPSLatitude',
    'GPSLongitude',
    'GPSAltitude',
    'GPSAltitudeRef',
    'GPSImgDirection',
    'GPSDateStamp',
    'GPSTimeStamp',
    'AmbientTemperature',
    'Make',
  ];

  test('an EXIF reader finds what was entered and all the photo had, in a segment order readers expect', () => {
    const copy = writeShooting(located, {
      date: '2023-10-02',
      time: '17:45:09',
      gps: { latitude: -33.856784, longitude: 151.215297 },
    });
    const tags = exiftool(copy, TAGS);
    expect(tags).toMatchObject({
      'ExifIFD:DateTimeOriginal': '2023:10:02 17:45:09',
      'ExifIFD:CreateDate': '2023:10:02 17:45:09',
      'IFD0:ModifyDate': '2023:10:02 17:45:09',
      'ExifIFD:OffsetTime': '+08:00',
      'ExifIFD:OffsetTimeOriginal': '+08:00',
      'ExifIFD:OffsetTimeDigitized': '+08:00',
      'GPS:GPSAltitude': 12.5,
      'GPS:GPSAltitudeRef': 0,
      'GPS:GPSImgDirection': 87.25,
      // The GPS clock is UTC: 17:45:09 at +08:00.
      'GPS:GPSDateStamp': '2023:10:02',
      'GPS:GPSTimeStamp': '09:45:09',
      'ExifIFD:AmbientTemperature': 21.5,
      'IFD0:Make': 'TestCam',
    });
    expect(tags['Composite:GPSLatitude']).toBeCloseTo(-33.856784, 6);
    expect(tags['Composite:GPSLongitude']).toBeCloseTo(151.215297, 6);
    expect(markers(located).slice(0, 2)).toEqual(['APP0', 'APP1']);
    expect(markers(copy).slice(0, 2)).toEqual(['APP0', 'APP1']);
    expect(markers(copy).filter((m) => m === 'APP1')).toHaveLength(1);
    // Everything after the metadata is the photo's own.
    expect(copy.slice(copy.indexOf('\xff\xdb'))).toBe(located.slice(located.indexOf('\xff\xdb')));
  });

  test('with the GPS switch off the copy has no location, and keeps its offsets', () => {
    const tags = exiftool(writeShooting(located, { date: '2023-10-02', time: '17:45', gps: null }), TAGS);
    expect(tags).toMatchObject({
      'ExifIFD:DateTimeOriginal': '2023:10:02 17:45:00',
      'ExifIFD:OffsetTimeOriginal': '+08:00',
    });
    expect(Object.keys(tags).filter((k) => k.startsWith('GPS:'))).toEqual([]);
  });

  test('without an offset the old GPS time goes rather than contradict the new time', () => {
    const noOffset = writeShooting(photo, { date: '2023-10-02', time: '17:45:09', gps: { latitude: 1, longitude: 2 } });
    const tags = exiftool(noOffset, TAGS);
    expect(tags['GPS:GPSDateStamp']).toBeUndefined();
    expect(tags['GPS:GPSTimeStamp']).toBeUndefined();
  });

  test.each([
    [
      'east of UTC, across midnight',
      '2024-01-01',
      '03:00:00',
      '+08:00',
      {
        date: '2023:12:31',
        time: [
          [19, 1],
          [0, 1],
          [0, 1],
        ],
      },
    ],
    [
      'west of UTC, minutes too',
      '2024-02-29',
      '23:30',
      '-03:30',
      {
        date: '2024:03:01',
        time: [
          [3, 1],
          [0, 1],
          [0, 1],
        ],
      },
    ],
    ['no offset', '2024-01-01', '03:00:00', undefined, null],
    ['not an offset', '2024-01-01', '03:00:00', '8', null],
  ])('GPS stamps in UTC: %s', (_name, date, time, offset, stamps) => {
    expect(gpsStamps({ date, time }, offset)).toEqual(stamps);
  });
});
