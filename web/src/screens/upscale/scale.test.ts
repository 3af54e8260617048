import { describe, expect, it } from 'vitest';
import { isMissingRuntime } from './scale';

const runtime = '/opt/quillaro-studio/upscale-runtime';

describe('which failure says the upscaler is missing', () => {
  it.each([
    ['no runtime folder', '未找到超分运行组件（upscale-runtime），请重装本版本', true],
    [
      'only the anime model missing: its own text, not the missing program',
      `缺少超分模型文件（${runtime}/models/realesrgan-x4plus-anime.param / ${runtime}/models/realesrgan-x4plus-anime.bin）：若使用的是动漫模型，请确认已随本版本安装；也可切换回「写实 / 照片」模型重试`,
      false,
    ],
    ['a failed run in the runtime folder', `超分失败（退出码 1）：dir=${runtime}`, false],
  ])('%s', (_name, text, missing) => expect(isMissingRuntime(text)).toBe(missing));
});
