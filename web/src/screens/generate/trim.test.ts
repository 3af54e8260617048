import { describe, expect, it } from 'vitest';
import type { Job, JobImage } from '../../store';
import { KEPT_FINISHED_JOBS, releaseJobs, trimJobs } from './trim';

const image = (saved: JobImage['saved'], n: string): JobImage => ({
  mimeType: 'image/png',
  base64: saved === 'saved' ? '' : 'iVBOR',
  preview: `blob:app://localhost/${n}`,
  historyId: `h-${n}`,
  saved,
});
// A job by its status and its images' save states: 'done:saved', 'running', 'done:failed' ...
function job(spec: string, n: number): Job {
  const [status, ...images] = spec.split(':');
  return {
    id: `j-${n}`,
    label: `任务 ${n}`,
    prompt: '',
    model: 'gemini-3.1-flash-image-preview',
    aspectRatio: '1:1',
    imageSize: '2K',
    quality: '',
    seed: '',
    refs: [],
    requestedSize: '2K',
    feature: 'generate',
    status: status as Job['status'],
    startedAt: 0,
    elapsedMs: 1,
    images: images.map((s, i) => image(s as JobImage['saved'], `${n}-${i}`)),
    error: null,
    statusCode: null,
    usage: null,
  };
}
const ids = (jobs: Job[]) => jobs.map((j) => j.id);

describe('the job cards the workspace keeps', () => {
  it.each([
    ['a few finished cards all stay', ['done:saved', 'failed', 'cancelled'], 6, ['j-0', 'j-1', 'j-2'], []],
    [
      'beyond the newest finished ones, older cards go',
      ['done:saved', 'done:saved', 'failed', 'done:saved'],
      2,
      ['j-0', 'j-1'],
      ['j-2', 'j-3'],
    ],
    [
      'running cards stay and count for nothing',
      ['running', 'done:saved', 'running', 'done:saved'],
      1,
      ['j-0', 'j-1', 'j-2'],
      ['j-3'],
    ],
    [
      'a card whose image is not in the history yet stays: it holds the only copy',
      ['done:saved', 'done:failed', 'done:saving', 'done:saved:failed', 'done:saved'],
      1,
      ['j-0', 'j-1', 'j-2', 'j-3'],
      ['j-4'],
    ],
  ])('%s', (_name, specs, keep, kept, dropped) => {
    const result = trimJobs(specs.map(job), keep);
    expect(ids(result.kept)).toEqual(kept);
    expect(ids(result.dropped)).toEqual(dropped);
  });

  it('keeps a handful by default, whatever the length of a long session', () => {
    const session = Array.from({ length: 300 }, (_, n) => job('done:saved', n));
    expect(trimJobs(session).kept).toHaveLength(KEPT_FINISHED_JOBS);
  });

  it('a card that goes releases every preview it held', () => {
    const revoked: string[] = [];
    releaseJobs([job('done:saved:saved', 7), job('failed', 8)], (url) => revoked.push(url));
    expect(revoked).toEqual(['blob:app://localhost/7-0', 'blob:app://localhost/7-1']);
  });
});
