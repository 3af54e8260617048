import { brotliCompressSync, constants } from 'node:zlib';
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';

// The main application script must stay small enough to start quickly from the
// embedded table; the build fails when it grows past this compressed size.
const MAIN_SCRIPT_BROTLI_BUDGET = 350 * 1024;
// The mock bridge stands in for native code on a development server only; the page
// imports it there, lazily, and the build fails when the main script carries it.
const DEV_ONLY_MODULES = ['/src/native/mock.ts'];

function mainScriptChecks(): Plugin {
  return {
    name: 'main-script-checks',
    apply: 'build',
    generateBundle(_options, bundle) {
      for (const item of Object.values(bundle)) {
        if (item.type !== 'chunk' || !item.isEntry) continue;
        const carried = Object.keys(item.modules).filter((id) => DEV_ONLY_MODULES.some((m) => id.endsWith(m)));
        if (carried.length) this.error(`${item.fileName} carries development-only modules: ${carried.join(', ')}`);
        const size = brotliCompressSync(Buffer.from(item.code), {
          params: { [constants.BROTLI_PARAM_QUALITY]: 11 },
        }).length;
        const line = `${item.fileName}: ${(size / 1024).toFixed(1)} KiB brotli (budget ${MAIN_SCRIPT_BROTLI_BUDGET / 1024} KiB)`;
        if (size > MAIN_SCRIPT_BROTLI_BUDGET) this.error(`main script over budget: ${line}`);
        console.log(`budget ok: ${line}`);
      }
    },
  };
}

// Vite places the module script and the style sheet where it likes; the entry page
// has them in a fixed order right after the first-frame style, and nothing else.
function entryPageOrder(): Plugin {
  return {
    name: 'entry-page-order',
    apply: 'build',
    enforce: 'post',
    transformIndexHtml: {
      order: 'post',
      handler(html) {
        const script = html.match(/<script type="module" crossorigin src="[^"]+"><\/script>/)?.[0];
        const sheet = html.match(/<link rel="stylesheet" crossorigin href="[^"]+">/)?.[0];
        if (!script || !sheet) throw new Error('entry page lacks its script or style sheet');
        const rest = html
          .replace(script, '')
          .replace(sheet, '')
          .replace(/<link rel="modulepreload"[^>]*>/g, '')
          .replace(/\n\s*\n/g, '\n');
        return rest.replace('</style>', `</style>\n    ${script}\n    ${sheet}`);
      },
    },
  };
}

export default defineConfig({
  plugins: [react(), mainScriptChecks(), entryPageOrder()],
  build: {
    target: 'es2022',
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    modulePreload: false,
    chunkSizeWarningLimit: 4096,
    reportCompressedSize: false,
    rollupOptions: {
      output: {
        // The one style sheet carries the entry's name, like the entry script.
        assetFileNames: (asset) =>
          asset.names?.some((n) => n.endsWith('.css')) ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]',
      },
    },
  },
  worker: { format: 'es' },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts', 'scripts/**/*.test.mjs'],
  },
} as import('vite').UserConfig & { test: unknown });
