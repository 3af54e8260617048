// Running generations: each is a job that lives beside the rest of the interface.
// Its images are kept in the history as soon as they arrive.
import { keyStore } from '../../keys';
import { buildGenerateRequest, modelFamily, recordedImageSize } from '../../lib/generation';
import { base64ToBlob, extensionFor, makeThumbnail } from '../../lib/images';
import { errorText } from '../../native/bridge';
import { native } from '../../native/commands';
import type { GenerateRequest, GenerateResult } from '../../native/types';
import { store, toast, type Job, type JobImage, type JobInput } from '../../store';
import { releaseJobs, trimJobs } from './trim';

export const FEATURES = [
  { id: 'generate', label: '文生图' },
  { id: 'edit', label: '改图' },
  { id: 'replace', label: '早期记录' },
];
export const featureLabel = (id: string) => FEATURES.find((f) => f.id === id)?.label ?? id;

function setJobs(update: (jobs: Job[]) => Job[]) {
  const { kept, dropped } = trimJobs(update(store.get().jobs));
  store.set((s) => ({ jobs: kept, jobsTrimmed: s.jobsTrimmed + dropped.length }));
  releaseJobs(dropped);
}

function updateJob(id: string, change: Partial<Job> | ((j: Job) => Partial<Job>)) {
  setJobs((jobs) =>
    jobs.map((j) => (j.id === id ? { ...j, ...(typeof change === 'function' ? change(j) : change) } : j)),
  );
}

const jobById = (id: string) => store.get().jobs.find((j) => j.id === id);
let jobCounter = 0;

/** Starts a generation; returns an error text when the input cannot be sent. */
export async function startJob(input: JobInput): Promise<string | null> {
  const settings = store.get().settings;
  if (!settings) return '设置尚未加载完成，请稍候再试。';
  let apiKey: string | null = null;
  try {
    apiKey = await keyStore.get();
  } catch (err) {
    return `读取 API Key 失败：${errorText(err)}`;
  }
  const built = buildGenerateRequest(
    { ...input, baseUrl: settings.baseUrl, references: input.refs.map((r) => r.image) },
    apiKey,
  );
  if (!built.ok) return built.error;
  jobCounter += 1;
  const job: Job = {
    id: crypto.randomUUID(),
    label: `任务 ${jobCounter}`,
    ...input,
    requestedSize: recordedImageSize(built.request) ?? null,
    feature: input.refs.length ? 'edit' : 'generate',
    status: 'running',
    startedAt: Date.now(),
    elapsedMs: null,
    images: [],
    error: null,
    statusCode: null,
    usage: null,
  };
  setJobs((jobs) => [job, ...jobs]);
  void run(job, built.request);
  return null;
}

async function run(job: Job, request: GenerateRequest) {
  let result: GenerateResult;
  try {
    result = await native.generateImage({ request });
  } catch (err) {
    if (jobById(job.id)?.status !== 'running') return;
    updateJob(job.id, { status: 'failed', error: errorText(err), elapsedMs: Date.now() - job.startedAt });
    return;
  }
  // A job the user stopped waiting for keeps its cancelled state.
  if (jobById(job.id)?.status !== 'running') return;
  if (result.cancelled) {
    updateJob(job.id, { status: 'cancelled', error: result.error, elapsedMs: result.elapsedMs });
    return;
  }
  if (!result.ok) {
    updateJob(job.id, {
      status: 'failed',
      error: result.error ?? '生成失败（未返回原因）',
      statusCode: result.statusCode,
      elapsedMs: result.elapsedMs,
    });
    return;
  }
  const images: JobImage[] = await Promise.all(
    result.images.map(async (img, i) => ({
      ...img,
      preview: await makeThumbnail(base64ToBlob(img.base64, img.mimeType), 768).then(
        (jpeg) => URL.createObjectURL(base64ToBlob(jpeg, 'image/jpeg')),
        () => '',
      ),
      historyId: `${job.id}-${i}`,
      saved: 'saving' as const,
    })),
  );
  updateJob(job.id, { status: 'done', images, elapsedMs: result.elapsedMs, usage: result.usage });
  await Promise.all(images.map((img) => keep(job, img, result)));
}

/** The full image of a result: still in memory, or read back from the history. */
export async function fullImage(job: Job, img: JobImage): Promise<{ mimeType: string; base64: string }> {
  if (img.base64) return img;
  return native.historyReadImage({ feature: job.feature, fileName: `${img.historyId}.${extensionFor(img.mimeType)}` });
}

async function keep(job: Job, img: JobImage, result: GenerateResult) {
  const setSaved = (saved: JobImage['saved'], saveError?: string) =>
    updateJob(job.id, (j) => ({
      images: j.images.map((x) => (x.historyId === img.historyId ? { ...x, saved, saveError } : x)),
    }));
  try {
    const thumbBase64 = await makeThumbnail(base64ToBlob(img.base64, img.mimeType));
    const seed = job.seed.trim() && modelFamily(job.model) === 'gemini' ? Number(job.seed) : undefined;
    await native.historySave({
      request: {
        id: img.historyId,
        prompt: job.prompt,
        model: job.model.trim(),
        aspectRatio: job.aspectRatio || undefined,
        imageSize: job.requestedSize ?? undefined,
        seed,
        mimeType: img.mimeType,
        imageBase64: img.base64,
        refCount: job.refs.length,
        feature: job.feature,
        sessionId: store.get().sessionId,
        jobLabel: job.label,
        usage: result.usage ?? undefined,
        thumbBase64,
        elapsedMs: result.elapsedMs,
        inputThumbs: job.refs.map((r) => ({ label: r.name, thumbBase64: r.thumb })),
      },
    });
    // The history holds the image now; a long session must not keep every full image in memory.
    updateJob(job.id, (j) => ({
      images: j.images.map((x) => (x.historyId === img.historyId ? { ...x, base64: '', saved: 'saved' } : x)),
    }));
    store.set((s) => ({ historyVersion: s.historyVersion + 1 }));
  } catch (err) {
    setSaved('failed', errorText(err));
    toast(`图片未能保存到历史：${errorText(err)}`, 'error');
  }
}

export async function retryKeep(jobId: string, historyId: string) {
  const job = jobById(jobId);
  const img = job?.images.find((i) => i.historyId === historyId);
  if (!job || !img) return;
  await keep(job, img, { usage: job.usage, elapsedMs: job.elapsedMs ?? 0 } as GenerateResult);
}

/**
 * Stops waiting for a job. The native cancel reaches only the Gemini-style request
 * that started last, so it is sent only when this job is that one; any other job is
 * simply no longer waited for, and its late answer is dropped.
 */
export async function cancelJob(id: string) {
  const job = jobById(id);
  if (!job || job.status !== 'running') return;
  const latestGemini = store.get().jobs.find((j) => j.status === 'running' && modelFamily(j.model) === 'gemini');
  updateJob(id, {
    status: 'cancelled',
    error: '已取消等待（若服务端已开始生成，本次可能仍会计费）',
    elapsedMs: Date.now() - job.startedAt,
  });
  if (latestGemini?.id === id) {
    try {
      await native.cancelGeneration();
    } catch (err) {
      toast(`取消失败：${errorText(err)}`, 'error');
    }
  }
}

export function retryJob(id: string): Promise<string | null> {
  const job = jobById(id);
  if (!job) return Promise.resolve(null);
  const { prompt, model, aspectRatio, imageSize, quality, seed, refs } = job;
  return startJob({ prompt, model, aspectRatio, imageSize, quality, seed, refs });
}

export function dismissJob(id: string) {
  const job = jobById(id);
  store.set((s) => ({ jobs: s.jobs.filter((j) => j.id !== id) }));
  if (job) releaseJobs([job]);
}
