// Which job cards the workspace keeps, and what a card that goes lets go of.
import type { Job } from '../../store';

/** Finished cards kept on the workspace; older finished ones go, their images being in the history. */
export const KEPT_FINISHED_JOBS = 6;

const holdsUnsaved = (j: Job) => j.images.some((img) => img.saved !== 'saved');

/**
 * The jobs to keep, newest first: every running one, every one holding an image that is
 * not in the history yet (its card is that image's only copy), and the newest `keep` of
 * the other finished ones.
 */
export function trimJobs(jobs: Job[], keep = KEPT_FINISHED_JOBS): { kept: Job[]; dropped: Job[] } {
  const kept: Job[] = [];
  const dropped: Job[] = [];
  let finished = 0;
  for (const j of jobs) {
    if (j.status === 'running' || holdsUnsaved(j) || ++finished <= keep) kept.push(j);
    else dropped.push(j);
  }
  return { kept, dropped };
}

/** Lets go of what cards held: their previews' object URLs. */
export function releaseJobs(jobs: Job[], revoke: (url: string) => void = (url) => URL.revokeObjectURL(url)) {
  for (const j of jobs) for (const img of j.images) if (img.preview) revoke(img.preview);
}
