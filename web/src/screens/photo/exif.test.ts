import { readFileSync } from 'node:fs';
import piexif from 'piexifjs';
import { describe, expect, test } from 'vitest';
import { binaryToBytes, bytesToBinary, checkShooting, readShooting, toDms, writeShooting, type Shooting } from './exif';

// A 16 × 12 JPEG whose EXIF holds a camera make and an original time.
const photo = bytesToBinary(readFileSync(new URL('../../../e2e/fixtures/photo.jpg', import.meta.url)));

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
    const located = writeShooting(photo, { date: '2023-01-01', time: '10:00:00', gps: { latitude: 10, longitude: 20 } });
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
    expect(readShooting(writeShooting(bare, { date: '2022-06-06', time: '06:06:06', gps: null })).date).toBe('2022-06-06');
    expect(() => writeShooting('\x89PNG\r\n\x1a\n', { date: '2022-06-06', time: '06:06:06', gps: null })).toThrow();
  });

  test.each([
    [31.239692, [[31, 1], [14, 1], [22891, 1000]]],
    [59.99999999, [[60, 1], [0, 1], [0, 1000]]],
    [0.9999999999, [[1, 1], [0, 1], [0, 1000]]],
    [-0.5, [[0, 1], [30, 1], [0, 1000]]],
  ])('degrees %f become %j, the seconds carried over rather than reaching 60', (decimal, dms) => {
    expect(toDms(decimal)).toEqual(dms);
  });

  test.each<[string, Shooting, string | null]>([
    ['valid', { date: '2024-02-29', time: '12:00', gps: { latitude: 90, longitude: -180 } }, null],
    ['no leap day', { date: '2023-02-29', time: '12:00', gps: null }, '拍摄日期无效。'],
    ['empty date', { date: '', time: '12:00', gps: null }, '请填写拍摄日期（年-月-日）。'],
    ['hour 24', { date: '2024-01-01', time: '24:00', gps: null }, '拍摄时间无效（时:分:秒）。'],
    ['latitude past the pole', { date: '2024-01-01', time: '01:00', gps: { latitude: 90.1, longitude: 0 } }, '纬度必须在 -90 到 90 之间。'],
    ['longitude not a number', { date: '2024-01-01', time: '01:00', gps: { latitude: 0, longitude: NaN } }, '经度必须在 -180 到 180 之间。'],
  ])('the entry check: %s', (_name, shooting, error) => {
    expect(checkShooting(shooting)).toBe(error);
  });
});
