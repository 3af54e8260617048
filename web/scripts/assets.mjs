// Copies the fonts and the HEIC decoder out of their npm packages into public/
// and writes the @font-face rules that point at them, with the characters of the
// page's own texts that the Latin faces lack; makes the logo's copies at the sizes
// the page shows it. Runs before every build.
import { copyFileSync, mkdirSync, readFileSync, readdirSync, writeFileSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { LOGO_PLACES, decodePng, downscale, encodePng, logoCopy, logoCopySizes } from './logo.mjs';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const pkg = (p) => join(web, 'node_modules', p);
const pub = (p) => join(web, 'public', p);

function copy(from, to) {
  mkdirSync(dirname(to), { recursive: true });
  copyFileSync(from, to);
}

rmSync(pub('fonts'), { recursive: true, force: true });
rmSync(pub('vendor'), { recursive: true, force: true });

// Noto Sans SC: one file per unicode-range subset, renumbered nssc-000 ... in package order.
const notoCss = readFileSync(pkg('@fontsource-variable/noto-sans-sc/wght.css'), 'utf8');
const faces = [...notoCss.matchAll(/src:\s*url\(\.\/files\/([^)]+)\)[^;]*;\s*unicode-range:\s*([^;]+);/g)];
if (faces.length === 0) throw new Error('no Noto Sans SC subsets found');
const rules = [];
faces.forEach(([, file, range], i) => {
  const name = `nssc-${String(i).padStart(3, '0')}.woff2`;
  copy(pkg(`@fontsource-variable/noto-sans-sc/files/${file}`), pub(`fonts/noto-sans-sc/${name}`));
  rules.push(
    `@font-face{font-family:"Noto Sans SC";font-style:normal;font-display:swap;font-weight:400 700;` +
      `src:url(/fonts/noto-sans-sc/${name}) format("woff2");unicode-range:${range.trim()}}`,
  );
});
copy(pkg('@fontsource-variable/noto-sans-sc/LICENSE'), pub('fonts/noto-sans-sc/LICENSE.txt'));

const geist = pkg('geist/dist/fonts');
copy(join(geist, 'geist-sans/Geist-Variable.woff2'), pub('fonts/geist/Geist-Variable.woff2'));
copy(join(geist, 'geist-sans/Geist-Italic[wght].woff2'), pub('fonts/geist/Geist-Italic-Variable.woff2'));
copy(join(geist, 'geist-mono/GeistMono-Variable.woff2'), pub('fonts/geist/GeistMono-Variable.woff2'));
copy(pkg('geist/LICENSE.txt'), pub('fonts/geist/LICENSE.txt'));
copy(pkg('@fontsource-variable/inter/files/inter-latin-wght-normal.woff2'), pub('fonts/inter-latin-var.woff2'));
copy(pkg('@fontsource-variable/inter/LICENSE'), pub('fonts/Inter-LICENSE.txt'));

const latin =
  'U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329,U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD';
const face = (family, style, file) =>
  `@font-face{font-family:"${family}";font-style:${style};font-display:swap;font-weight:100 900;` +
  `src:url(${file}) format("woff2");unicode-range:${latin}}`;
rules.push(
  face('Geist', 'normal', '/fonts/geist/Geist-Variable.woff2'),
  face('Geist', 'italic', '/fonts/geist/Geist-Italic-Variable.woff2'),
  face('Geist Mono', 'normal', '/fonts/geist/GeistMono-Variable.woff2'),
  face('Inter', 'normal', '/fonts/inter-latin-var.woff2'),
);
mkdirSync(join(web, 'src/styles'), { recursive: true });
writeFileSync(join(web, 'src/styles/fonts.generated.css'), rules.join('\n') + '\n');

// Every character of the page's own texts (its sources, not their tests or the mock)
// that the Latin faces do not cover: the page loads their faces before its first render.
const latinRanges = latin.split(',').map((r) => {
  const [from, to] = r.slice(2).split('-');
  return [parseInt(from, 16), parseInt(to ?? from, 16)];
});
const pageText = new Set();
const readSources = (dir) => {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) readSources(path);
    else if (/\.tsx?$/.test(entry.name) && !/\.(test|generated)\.|^mock\./.test(entry.name)) {
      for (const ch of readFileSync(path, 'utf8')) {
        const code = ch.codePointAt(0);
        if (!latinRanges.some(([from, to]) => code >= from && code <= to)) pageText.add(ch);
      }
    }
  }
};
readSources(join(web, 'src'));
writeFileSync(
  join(web, 'src/lib/pageText.generated.ts'),
  `// Written by scripts/assets.mjs: the characters of the page's own texts beyond the Latin faces.\n` +
    `export const PAGE_TEXT = ${JSON.stringify([...pageText].sort().join(''))};\n`,
);

// The HEIC decoder, loaded by the worker as an ES module, with its notices.
const heif = pkg('libheif-js');
const heifVersion = JSON.parse(readFileSync(join(heif, 'package.json'), 'utf8')).version;
copy(join(heif, 'libheif-wasm/libheif-bundle.mjs'), pub('vendor/libheif/libheif-bundle.mjs'));
copy(join(heif, 'LICENSE'), pub('vendor/libheif/COPYING'));
copy('/usr/share/common-licenses/LGPL-3', pub('vendor/libheif/COPYING.LESSER'));
copy(join(heif, 'README.md'), pub('vendor/libheif/UPSTREAM-README.md'));
writeFileSync(
  pub('vendor/libheif/NOTICE.txt'),
  `libheif-js ${heifVersion}\n\n` +
    'The libheif HEIF/HEIC decoder compiled to WebAssembly, shipped unmodified as libheif-bundle.mjs.\n' +
    'Sources: https://github.com/catdad-experiments/libheif-js and https://github.com/strukturag/libheif\n' +
    'Licence: GNU Lesser General Public License version 3 (see COPYING and COPYING.LESSER).\n' +
    'It is loaded as a separate module, so it can be replaced by another build of the same library.\n',
);
// The logo where the page shows it small; /logo.png itself stays the full-size icon.
const logo = decodePng(readFileSync(pub('logo.png')));
for (const size of logoCopySizes()) writeFileSync(pub(logoCopy(size).slice(1)), encodePng(downscale(logo, size)));
const places = Object.fromEntries(
  Object.entries(LOGO_PLACES).map(([place, size]) => [place, { size, src: logoCopy(size), srcSet: `${logoCopy(size)} 1x, ${logoCopy(2 * size)} 2x` }]),
);
writeFileSync(
  join(web, 'src/ui/logo.generated.ts'),
  `// Written by scripts/assets.mjs: the logo's copies for each place that shows it.\nexport const LOGO = ${JSON.stringify(places, null, 2)} as const;\n`,
);

console.log(`assets: ${faces.length} Noto Sans SC subsets, ${pageText.size} characters of the page's texts, libheif-js ${heifVersion}, logo at ${logoCopySizes().join(', ')} px`);
